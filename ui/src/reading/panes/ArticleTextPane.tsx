// The pane of an article extract whose content is Markdown text: the note
// rendered with its formulas and its child extracts and clozes marked, the
// article reader's keys on the selection, "Edit" / "Done" with the note
// editor, and the title edited in place.

import { useCallback, useEffect, useMemo, useState } from "react";
import { CardEditor } from "../../capture/editor/CardEditor";
import { NoteMarkdownEditor } from "../../capture/noteEditor/NoteMarkdownEditor";
import { failureText } from "../../platform";
import { markOnboardingStep } from "../../shell/onboarding/guideState";
import {
  insertTopic,
  newTopicId,
  type TopicRow,
  updateTopicText,
} from "../../storage/repositories/topics";
import { articleCardLocator, articleExtractLocator } from "../locators/extractLocators";
import { provenanceFromLocator } from "../locators/provenance";
import { openLinkInReader, queueLinkedArticle, type ReaderLink } from "../text/linkActions";
import { insertNoteLinkExtract } from "../text/noteLinkExtract";
import { type CardDraft, TopicNote } from "../text/TopicNote";
import type { TextSelectionRecord } from "../text/useTextSelectionActions";
import { PaneTitle } from "./PaneTitle";
import { PaneToolbar, RegionPaneTail } from "./RegionPaneTail";
import type { RegionPaneProps } from "./RegionTextPane";
import { articleClozeText, articleParentPlace, paneExtractKey } from "./regionPaneRules";
import { usePaneCardCheck, usePaneExtractOnce, usePaneFlash } from "./regionPaneWrites";

export function ArticleTextPane(props: RegionPaneProps) {
  const { topic, source, reloadExtracts, context } = props;
  const [content, setContent] = useState(topic.content ?? "");
  useEffect(() => setContent(topic.content ?? ""), [topic.content]);
  const [title, setTitle] = useState(topic.title);
  useEffect(() => setTitle(topic.title), [topic.title]);
  const [editing, setEditing] = useState<string | null>(null);
  const [card, setCard] = useState<CardDraft | null>(null);
  const [flash, setFlash] = usePaneFlash();
  const provenance = useMemo(() => provenanceFromLocator(topic.locator), [topic.locator]);
  const extractOnce = usePaneExtractOnce<TopicRow>(props);
  const checkCard = usePaneCardCheck(props);
  const sourceId = source?.id ?? topic.source_id;

  const writeExtract = useCallback(
    (selection: TextSelectionRecord, fields: { title: string; content: string }) => {
      const key = paneExtractKey({
        sourceId: source?.id ?? null,
        topicSourceId: topic.source_id,
        topicId: topic.id,
        start: selection.range.start,
        end: selection.range.end,
        text: selection.text,
      });
      return extractOnce(key, (sortOrder) => {
        const id = newTopicId();
        return insertTopic({
          id,
          source_id: sourceId,
          parent_id: topic.id,
          ...fields,
          locator: articleExtractLocator({
            eid: id,
            parentEid: topic.id,
            provenance,
            textStart: selection.range.start,
            textEnd: selection.range.end,
            ...articleParentPlace(topic.locator),
          }),
          ...(sortOrder === undefined ? {} : { sort_order: sortOrder }),
        });
      });
    },
    [source, sourceId, topic, provenance, extractOnce],
  );

  const clozeText = useCallback(
    (selection: TextSelectionRecord) => {
      const text = articleClozeText(content, selection);
      if (text === null) setFlash("Selection changed — select it again");
      return text;
    },
    [content, setFlash],
  );

  const saveText = useCallback(
    async (next: { title: string; content: string }) => {
      await updateTopicText(topic.id, next);
      setTitle(next.title);
      setContent(next.content);
    },
    [topic.id],
  );

  const finishEdit = useCallback(async () => {
    if (editing === null) return;
    try {
      await saveText({ title, content: editing });
      setEditing(null);
    } catch (error) {
      setFlash(`Couldn't save the extract: ${failureText(error)}`);
    }
  }, [editing, title, saveText, setFlash]);

  const tail = (
    <RegionPaneTail
      flash={flash}
      onShowFullReader={props.onShowFullReader ? () => props.onShowFullReader?.() : undefined}
    />
  );
  const editButton = (
    <button type="button" onClick={() => setEditing(content)}>
      Edit
    </button>
  );

  let body: React.ReactNode;
  if (editing !== null) {
    body = (
      <>
        <PaneToolbar context={context} onContentsActionsChange={props.onContentsActionsChange}>
          <div className="region-pane-actions" role="toolbar">
            <button type="button" onClick={() => void finishEdit()}>
              Done
            </button>
            {tail}
          </div>
        </PaneToolbar>
        <NoteMarkdownEditor
          value={editing}
          onChange={setEditing}
          ariaLabel="Extract text"
          minRows={8}
          autoFocus
          onSaveShortcut={() => void finishEdit()}
          onCancelShortcut={() => setEditing(null)}
        />
      </>
    );
  } else {
    body = (
      <TopicNote
        key={topic.id}
        topic={topic}
        content={content}
        className="article-extract-text"
        checkDestination={(kind) => (kind === "card" ? checkCard() : Promise.resolve(true))}
        writeExtract={writeExtract}
        clozeText={clozeText}
        onExtracted={(child) => {
          setFlash("Extracted ✓");
          // An extract kept while studying ticks the guide's step.
          if (context === "review") void markOnboardingStep("extract");
          void reloadExtracts(child);
        }}
        onClozeCreated={() => {
          setFlash("Cloze created");
          void reloadExtracts();
        }}
        onCard={setCard}
        onFailure={setFlash}
        onOpenLinkInContents={
          source
            ? (link: ReaderLink) =>
                openLinkInReader(source.id, link, {
                  topicId: topic.id,
                  returnToReview: context !== "contents",
                })
            : undefined
        }
        onQueueLink={queueLinkedArticle}
        onExtractLink={(link) =>
          insertNoteLinkExtract({ id: topic.id, source_id: sourceId }, link).then(
            (child) => {
              setFlash("Extracted ✓");
              void reloadExtracts(child);
            },
            (error: unknown) => console.warn("[reading] the link could not be saved", error),
          )
        }
        toolsBefore={editButton}
        renderTools={(tools) => (
          <PaneToolbar context={context} onContentsActionsChange={props.onContentsActionsChange}>
            <div className="region-pane-actions" role="toolbar">
              {tools}
              {tail}
            </div>
          </PaneToolbar>
        )}
      />
    );
  }

  return (
    <div className="region-pane article-extract-pane" data-topic-id={topic.id}>
      <PaneTitle title={title} onSave={(next) => saveText({ title: next, content })} />
      {body}
      {card ? (
        <CardEditor
          sourceId={sourceId}
          parentId={topic.id}
          locator={
            card.mode === "cloze"
              ? card.locator
              : articleCardLocator("article-card", provenance, topic.id)
          }
          contextHint={title}
          initialText={card.mode === "cloze" ? `{{c1::${card.text}}}` : card.text}
          initialMode={card.mode}
          beforeCreate={checkCard}
          onSaved={() => {
            setCard(null);
            void reloadExtracts();
          }}
          onCancel={() => setCard(null)}
        />
      ) : null}
    </div>
  );
}
