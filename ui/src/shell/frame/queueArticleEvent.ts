// The frame's handling of `quorvale:queue-article`: a reader asks for a
// linked page to be queued as an article source; the frame loads the capture
// module, queues it and says so.

import { useEffect } from "react";
import { QUEUE_ARTICLE_EVENT } from "../../reading/text/linkActions";

const ANNOUNCED_TITLE_LENGTH = 50;

export function useQueueArticleEvent(
  showToast: (message: string, duration?: number) => void,
  onQueued: () => void,
): void {
  useEffect(() => {
    const onQueue = (event: Event) => {
      const detail = (event as CustomEvent<{ url?: unknown; linkText?: unknown }>).detail ?? {};
      const url = String(detail.url ?? "");
      const linkText = String(detail.linkText ?? "");
      import("../../capture/add/queueArticle")
        .then((m) => m.queueArticleFromUrl(url, linkText))
        .then(
          ({ title }) => {
            showToast(`Queued: "${title.slice(0, ANNOUNCED_TITLE_LENGTH)}"`);
            onQueued();
          },
          (error: unknown) => {
            const message = error instanceof Error ? error.message : String(error);
            showToast(`Queue failed: ${message}`, 4000);
          },
        );
    };
    window.addEventListener(QUEUE_ARTICLE_EVENT, onQueue);
    return () => window.removeEventListener(QUEUE_ARTICLE_EVENT, onQueue);
  }, [showToast, onQueued]);
}
