// A topic in the review session: inside its source's reader, in its region
// pane (an extract cut from a page, an image or an article), or as a note
// with its title and text; and the topic bar with Next rep (automatic, or
// the typed days or A-Factor), Skip and Done. The draft of the two fields
// belongs to the session, which sends it with Next rep whether the button or
// the key asked.

import { lazy, Suspense, useEffect, useMemo, useState } from "react";
import { failureText } from "../../platform";
import { contentsPreflight, nextSortOrderUnder } from "../../reading/contents/preflight";
import { getReader } from "../../reading/frame/readerRegistry";
import { isHtmlContent } from "../../reading/html/articleHtml";
import { RegionExtractPane } from "../../reading/panes/RegionExtractPane";
import { openLinkInReader } from "../../reading/text/linkActions";
import { MarkdownContent } from "../../reading/text/MarkdownContent";
import { insertNoteLinkExtract } from "../../reading/text/noteLinkExtract";
import { type CardDraft, TopicNote } from "../../reading/text/TopicNote";
import { getSource, type SourceRow } from "../../storage/repositories/sources";
import type { TopicRow } from "../../storage/repositories/topics";
import { DEFAULT_TOPIC_A_FACTOR } from "../scheduling/algorithmA";
import { counted } from "../scheduling/counted";
import type { TopicEdit } from "./EditTimesPopover";
import { openFullReader, ReviewReader } from "./ReviewReader";
import { type TopicBarDraft, topicBarView } from "./topicBar";
import { hasEditableTimes, topicPresentation } from "./topicPresentation";

// The session reads its topics afresh: nothing of a reader's to reload after a child is cut.
const noReload = () => undefined;

const CardEditor = lazy(() =>
  import("../../capture/editor/CardEditor").then((m) => ({ default: m.CardEditor })),
);
const EditTimesPopover = lazy(() =>
  import("./EditTimesPopover").then((m) => ({ default: m.EditTimesPopover })),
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

/** The topic's text as a note: rendered HTML or Markdown, or the note with its selection actions. */
function TopicText(props: { topic: TopicRow; onFlash: (text: string) => void }) {
  const { topic } = props;
  return isHtmlContent(topic.content) || topic.content.trim() === "" ? (
    <MarkdownContent text={topic.content} className="review-topic-text" />
  ) : (
    <ReviewNote topic={topic} onFlash={props.onFlash} />
  );
}

/** A topic without a region pane: its source's reader, or its note. */
function TopicBody(props: {
  topic: TopicRow;
  source: SourceRow | null;
  backgrounded: boolean;
  onFlash: (text: string) => void;
}) {
  const { topic, source } = props;
  const readerAvailable = !!source && getReader(source.type)?.implemented === true;
  const shown = topicPresentation(topic.locator, readerAvailable);
  if (shown === "reader" && source) {
    return <ReviewReader topic={topic} source={source} backgrounded={props.backgrounded} />;
  }
  return (
    <>
      <TopicText topic={topic} onFlash={props.onFlash} />
      {shown === "note-with-reader" ? (
        <button type="button" className="review-open-reader" onClick={() => openFullReader(topic)}>
          Open in reader
        </button>
      ) : null}
    </>
  );
}

export function ReviewTopic(props: {
  topic: TopicRow;
  busy: boolean;
  /** Another area is in front: the reader is taken down until the session returns. */
  backgrounded?: boolean;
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
  const { draft } = props;
  // The topic as edited here (title, note and times), on top of the row the session served.
  const [edit, setEdit] = useState<TopicEdit | null>(null);
  const [editingTimes, setEditingTimes] = useState(false);
  const topic = useMemo(
    () => (edit ? { ...props.topic, ...edit } : props.topic),
    [edit, props.topic],
  );
  const view = topicBarView(topic, Date.now(), draft);
  return (
    <div className="review-topic" data-topic-id={topic.id}>
      <div className="review-topic-head">
        <h2>{topic.title || "Untitled"}</h2>
        {hasEditableTimes(topic.locator) ? (
          <button
            type="button"
            className="review-edit-times-toggle"
            aria-expanded={editingTimes}
            onClick={() => setEditingTimes((open) => !open)}
          >
            ✎ Edit times
          </button>
        ) : null}
        {editingTimes ? (
          <Suspense fallback={null}>
            <EditTimesPopover
              topic={topic}
              onSaved={setEdit}
              onClose={() => setEditingTimes(false)}
            />
          </Suspense>
        ) : null}
      </div>
      <RegionExtractPane
        topic={topic}
        context="review"
        reloadExtracts={noReload}
        onShowFullReader={topic.source_id ? () => openFullReader(topic) : undefined}
        fallback={(source) => (
          <TopicBody
            topic={topic}
            source={source}
            backgrounded={props.backgrounded === true}
            onFlash={props.onFlash}
          />
        )}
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
