// The frame's handling of `quorvale:open-in-reader`: another area (the review
// session, a link in a note) asks for a source to be opened; the frame shows
// Contents with the request, which Contents consumes once.

import { useEffect, useState } from "react";
import type { LinkedPageTarget } from "../../reading/frame/readerTypes";
import { OPEN_IN_READER_EVENT } from "../../reading/text/linkActions";

export interface OpenInReaderRequest {
  sourceId: string;
  topicId: string | null;
  /** A card whose place inside the source the reader opens at. */
  cardId: string | null;
  returnToReview: boolean;
  linkedPageTarget: LinkedPageTarget | null;
}

function linkedTarget(value: unknown): LinkedPageTarget | null {
  if (value === null || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.url !== "string") return null;
  return {
    url: v.url,
    text: typeof v.text === "string" ? v.text : "",
    nonce: typeof v.nonce === "number" ? v.nonce : Date.now(),
  };
}

/** The pending request (null once consumed) and the function that consumes it. */
export function useOpenInReaderEvent(
  onRequest: () => void,
): [OpenInReaderRequest | null, () => void] {
  const [request, setRequest] = useState<OpenInReaderRequest | null>(null);
  useEffect(() => {
    const onOpen = (event: Event) => {
      const d = (event as CustomEvent<Record<string, unknown>>).detail ?? {};
      if (typeof d.sourceId !== "string" || d.sourceId === "") return;
      setRequest({
        sourceId: d.sourceId,
        topicId: typeof d.topicId === "string" ? d.topicId : null,
        cardId: typeof d.cardId === "string" && d.cardId !== "" ? d.cardId : null,
        returnToReview: d.returnToReview === true,
        linkedPageTarget: linkedTarget(d.linkedPageTarget),
      });
      onRequest();
    };
    window.addEventListener(OPEN_IN_READER_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_IN_READER_EVENT, onOpen);
  }, [onRequest]);
  return [request, () => setRequest(null)];
}
