// A topic's source read inside the review session: the source's own reader in
// review mode, opened at the topic (a root at its saved reading place), with
// the extracts near it. Only a root moves its reading place as the learner
// reads. While the session is behind another area the reader is taken down, so
// that its keys and Stream Deck commands never act from a hidden screen.

import { useEffect } from "react";
import { contentsPreflight } from "../../reading/contents/preflight";
import { loadExtractWindow } from "../../reading/frame/pdfMarkerWindow";
import { ReaderSkeleton } from "../../reading/frame/ReaderSkeleton";
import type { ReaderTopic } from "../../reading/frame/readerTypes";
import { openForReview } from "../../reading/text/linkActions";
import type { SourceRow } from "../../storage/repositories/sources";
import type { TopicRow } from "../../storage/repositories/topics";
import { NeighbourhoodCache } from "./extractNeighbourhood";
import "./reviewReader.css";

const neighbourhoods = new NeighbourhoodCache<ReaderTopic>();

/** Opens the topic in the full reader of Contents, which offers the way back here. */
export function openFullReader(topic: TopicRow): void {
  if (!topic.source_id) return;
  openForReview({ sourceId: topic.source_id, topicId: topic.id });
}

export function ReviewReader(props: { topic: TopicRow; source: SourceRow; backgrounded: boolean }) {
  const { topic, source, backgrounded } = props;
  const isRoot = topic.is_root === 1;

  // Another area may change this source's extracts (the full reader above all).
  useEffect(() => {
    if (backgrounded) neighbourhoods.clear();
  }, [backgrounded]);
  // A root's reading place moves while it is read: its window is not worth keeping.
  useEffect(
    () => () => {
      if (isRoot) neighbourhoods.forgetSource(source.id);
    },
    [isRoot, source.id],
  );

  if (backgrounded) return null;
  return (
    <div className="review-reader">
      <ReaderSkeleton
        // New times of the topic reopen the reader at them.
        key={`${source.id}:${topic.id}:${topic.locator ?? ""}`}
        source={source}
        reviewMode
        minimalChrome
        closeLabel="Open in Contents"
        onClose={() => openFullReader(topic)}
        // A root is where the frame opens anyway; naming it would only cost a read.
        initialTopicId={isRoot ? null : topic.id}
        autoPersistRootPosition={isRoot}
        structuralPreflight={contentsPreflight}
        loadOpeningWindow={(sourceId, locator) =>
          neighbourhoods.load(sourceId, locator, loadExtractWindow)
        }
        onExtractsChanged={() => neighbourhoods.forgetSource(source.id)}
      />
    </div>
  );
}
