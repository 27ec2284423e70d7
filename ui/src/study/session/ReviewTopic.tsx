// A topic in the review session: inside its source's reader, in its region
// pane (an extract cut from a page, an image or an article), or as a note
// with its title and text. The session draws the topic bar below it.

import { lazy, Suspense, useEffect, useMemo, useState } from "react";
import { failureText } from "../../platform";
import { contentsPreflight, nextSortOrderUnder } from "../../reading/contents/preflight";
import { getReader } from "../../reading/frame/readerRegistry";
import { isHtmlContent } from "../../reading/html/articleHtml";
import { RegionExtractPane } from "../../reading/panes/RegionExtractPane";
import { regionPaneKind } from "../../reading/panes/regionPaneRules";
import { openLinkInReader } from "../../reading/text/linkActions";
import { MarkdownContent } from "../../reading/text/MarkdownContent";
import { insertNoteLinkExtract } from "../../reading/text/noteLinkExtract";
import { type CardDraft, TopicNote } from "../../reading/text/TopicNote";
import { markOnboardingStep } from "../../shell/onboarding/guideState";
import { getSource, type SourceRow } from "../../storage/repositories/sources";
import type { TopicRow } from "../../storage/repositories/topics";
import type { TopicEdit } from "./EditTimesPopover";
import { openFullReader, ReviewReader } from "./ReviewReader";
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
        onExtracted={() => {
          void markOnboardingStep("extract");
          onFlash("Extracted", false);
        }}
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
  /** The topic's source when the session read it already (null: none); else it is read here. */
  source?: SourceRow | null;
  /** Another area is in front: the reader is taken down until the session returns. */
  backgrounded?: boolean;
  /** Shows a short message in the session: a failure unless `failure` is false (extract and cloze results). */
  onFlash: (text: string, failure?: boolean) => void;
}) {
  // The topic as edited here (title, note and times), on top of the row the session served.
  const [edit, setEdit] = useState<TopicEdit | null>(null);
  const [editingTimes, setEditingTimes] = useState(false);
  const topic = useMemo(
    () => (edit ? { ...props.topic, ...edit } : props.topic),
    [edit, props.topic],
  );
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
      {props.source !== undefined && regionPaneKind(topic, props.source?.type ?? null) === null ? (
        // No pane to choose: the reader opens without reading the source again.
        <TopicBody
          topic={topic}
          source={props.source}
          backgrounded={props.backgrounded === true}
          onFlash={props.onFlash}
        />
      ) : (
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
      )}
    </div>
  );
}
