// A topic in the review session, shown as a note (or, for an extract cut from a
// PDF page, in its region pane): its title and text, and the
// topic bar with Next rep (automatic, or the typed days or A-Factor), Skip and
// Done. The draft of the two fields belongs to the session, which sends it
// with Next rep whether the button or the key asked.

import { lazy, Suspense, useEffect, useState } from "react";
import { failureText } from "../../platform";
import { contentsPreflight, nextSortOrderUnder } from "../../reading/contents/preflight";
import { isHtmlContent } from "../../reading/html/articleHtml";
import { RegionExtractPane } from "../../reading/panes/RegionExtractPane";
import { OPEN_IN_READER_EVENT, openLinkInReader } from "../../reading/text/linkActions";
import { MarkdownContent } from "../../reading/text/MarkdownContent";
import { insertNoteLinkExtract } from "../../reading/text/noteLinkExtract";
import { type CardDraft, TopicNote } from "../../reading/text/TopicNote";
import { getSource } from "../../storage/repositories/sources";
import type { TopicRow } from "../../storage/repositories/topics";
import { DEFAULT_TOPIC_A_FACTOR } from "../scheduling/algorithmA";
import { counted } from "../scheduling/counted";
import { type TopicBarDraft, topicBarView } from "./topicBar";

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
function ReviewNote(props: {
  topic: TopicRow;
  onFlash: (text: string, failure?: boolean) => void;
}) {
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
        onExtracted={() => onFlash("Extracted", false)}
        onClozeCreated={() => onFlash("Cloze created", false)}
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
            () => onFlash("Extracted link", false),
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
  busy: boolean;
  draft: TopicBarDraft;
  onDraft: (draft: TopicBarDraft) => void;
  /** Saves a typed A-Factor (on blur or Enter in its field). */
  onCommitAFactor: () => void;
  onRep: () => void;
  onSkip: () => void;
  onDone: () => void;
  /** Shows a short message in the session: a failure unless `failure` is false (extract and cloze results). */
  onFlash: (text: string, failure?: boolean) => void;
}) {
  const { topic, draft } = props;
  const view = topicBarView(topic, Date.now(), draft);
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
      <div className="review-actions">
        <button type="button" className="primary" disabled={props.busy} onClick={props.onRep}>
          Next rep
        </button>
        <span className="muted small review-comes-back">
          comes back in ~{counted(view.comesBackDays, "day")}
        </span>
        <label className="review-topic-field small">
          <span>Days</span>
          <input
            type="number"
            min={1}
            step={1}
            aria-label="Days until next rep"
            value={view.daysField}
            onChange={(e) => props.onDraft({ days: e.target.value, aFactor: "" })}
          />
        </label>
        <label className="review-topic-field small">
          <span>A-Factor</span>
          <input
            type="number"
            min={1.1}
            max={9}
            step={0.1}
            aria-label="A-Factor"
            placeholder={(topic.a_factor ?? DEFAULT_TOPIC_A_FACTOR).toFixed(2)}
            value={draft.aFactor}
            onChange={(e) => props.onDraft({ days: "", aFactor: e.target.value })}
            onBlur={props.onCommitAFactor}
            onKeyDown={(e) => {
              if (e.key === "Enter") props.onCommitAFactor();
            }}
          />
        </label>
        <button type="button" disabled={props.busy} onClick={props.onSkip}>
          Skip
        </button>
        <button type="button" disabled={props.busy} onClick={props.onDone}>
          Done
        </button>
      </div>
    </div>
  );
}
