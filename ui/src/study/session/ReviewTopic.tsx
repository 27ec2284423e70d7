// A topic in the review session, shown as a note (or, for an extract cut from a
// PDF page, in its region pane): its title and text. The session draws the
// topic bar below it.

import { lazy, Suspense, useEffect, useState } from "react";
import { failureText } from "../../platform";
import { contentsPreflight, nextSortOrderUnder } from "../../reading/contents/preflight";
import { isHtmlContent } from "../../reading/html/articleHtml";
import { RegionExtractPane } from "../../reading/panes/RegionExtractPane";
import { OPEN_IN_READER_EVENT, openLinkInReader } from "../../reading/text/linkActions";
import { MarkdownContent } from "../../reading/text/MarkdownContent";
import { insertNoteLinkExtract } from "../../reading/text/noteLinkExtract";
import { type CardDraft, TopicNote } from "../../reading/text/TopicNote";
import { markOnboardingStep } from "../../shell/onboarding/guideState";
import { getSource } from "../../storage/repositories/sources";
import type { TopicRow } from "../../storage/repositories/topics";

// The session reads its topics afresh: nothing of a reader's to reload after a child is cut.
const noReload = () => undefined;

const CardEditor = lazy(() =>
  import("../../capture/editor/CardEditor").then((m) => ({ default: m.CardEditor })),
);

/** Sources whose linked pages open in Contents. */
const LINKED_PAGE_TYPES = new Set(["article", "book", "website"]);

async function destinationOk(kind: "topic" | "card", parentId: string): Promise<boolean> {
  try {
    return (await contentsPreflight[kind](parentId)) === true;
  } catch {
    return false;
  }
}

/** Whether a link in this topic's note may open its source's linked page. */
function useLinkedPageOffered(sourceId: string | null): boolean {
  const [offered, setOffered] = useState(false);
  useEffect(() => {
    let live = true;
    setOffered(false);
    if (!sourceId) return;
    getSource(sourceId).then(
      (s) => live && setOffered(!!s && LINKED_PAGE_TYPES.has(s.type) && !!s.path),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [sourceId]);
  return offered;
}

/** The topic's Markdown note with the selection's Extract, Card and Cloze, and its links. */
function ReviewNote(props: { topic: TopicRow; onFlash: (text: string) => void }) {
  const { topic, onFlash } = props;
  const [card, setCard] = useState<CardDraft | null>(null);
  const linkedPageOffered = useLinkedPageOffered(topic.source_id);
  return (
    <>
      <TopicNote
        topic={topic}
        content={topic.content}
        className="review-topic-text"
        checkDestination={(kind) => destinationOk(kind, topic.id)}
        nextSortOrder={() => nextSortOrderUnder(topic.id)}
        onExtracted={() => {
          void markOnboardingStep("extract");
          onFlash("Extracted");
        }}
        onClozeCreated={() => onFlash("Cloze created")}
        onCard={setCard}
        onFailure={onFlash}
        onOpenLinkInContents={
          linkedPageOffered && topic.source_id
            ? (link) =>
                openLinkInReader(topic.source_id as string, link, {
                  topicId: topic.id,
                  returnToReview: true,
                })
            : undefined
        }
        onExtractLink={(link) =>
          void insertNoteLinkExtract(topic, link).then(
            () => onFlash("Extracted link"),
            (error: unknown) => onFlash(`Extract failed: ${failureText(error)}`),
          )
        }
      />
      {card ? (
        <Suspense fallback={null}>
          <CardEditor
            sourceId={topic.source_id}
            parentId={topic.id}
            locator={card.locator}
            contextHint={topic.title}
            initialText={card.text}
            initialMode={card.mode}
            beforeCreate={() => destinationOk("card", topic.id)}
            onSaved={() => setCard(null)}
            onCancel={() => setCard(null)}
          />
        </Suspense>
      ) : null}
    </>
  );
}

export function ReviewTopic(props: {
  topic: TopicRow;
  /** Shows a short message in the session (extract and cloze results, failures). */
  onFlash: (text: string) => void;
}) {
  const { topic } = props;
  return (
    <div className="review-topic" data-topic-id={topic.id}>
      <h2>{topic.title || "Untitled"}</h2>
      <RegionExtractPane
        topic={topic}
        context="review"
        reloadExtracts={noReload}
        onShowFullReader={
          topic.source_id
            ? () =>
                window.dispatchEvent(
                  new CustomEvent(OPEN_IN_READER_EVENT, {
                    detail: { sourceId: topic.source_id, topicId: topic.id, returnToReview: true },
                  }),
                )
            : undefined
        }
        fallback={
          isHtmlContent(topic.content) || topic.content.trim() === "" ? (
            <MarkdownContent text={topic.content} className="review-topic-text" />
          ) : (
            <ReviewNote topic={topic} onFlash={props.onFlash} />
          )
        }
      />
    </div>
  );
}
