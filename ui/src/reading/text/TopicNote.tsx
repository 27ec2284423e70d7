// A topic's Markdown note as a text surface: rendered with its child extracts
// and cloze cards marked, Extract / Card / Cloze on the selection, the
// reading-style button, and the link banner. The owner decides where the
// children may go and what follows a write (undo entries, messages, the
// card editor).

import { type ReactNode, useCallback, useRef, useState } from "react";
import { serializeCardFields } from "../../capture/editor/cardFields";
import { failureText } from "../../platform";
import { type ItemRow, insertItem } from "../../storage/repositories/items";
import { insertTopic, newTopicId, type TopicRow } from "../../storage/repositories/topics";
import { ReaderTypographyButton } from "../frame/ReaderTypographyButton";
import { useExtractReaderStylePrefs } from "../frame/useExtractReaderStylePrefs";
import { clozeMarkdownRange, deriveExtractTitle, preferMarkdownSelection } from "./clozeDrafts";
import { LinkActionBanner } from "./LinkActionBanner";
import type { ReaderLink } from "./linkActions";
import { MarkdownContent } from "./MarkdownContent";
import { surfaceText } from "./markdownTextSurface";
import { textRangeLocator } from "./textMarks";
import { type TextSelectionRecord, useTextSelectionActions } from "./useTextSelectionActions";
import { useTopicTextMarks } from "./useTopicTextMarks";
import "../markdown/markdownReader.css";

export interface CardDraft {
  text: string;
  mode: "cloze" | "qa";
  locator: string | null;
}

export interface TopicNoteProps {
  topic: Pick<TopicRow, "id" | "source_id" | "locator">;
  /** The full Markdown text of the note. */
  content: string;
  className?: string;
  /** Whether a child of this kind may be created under the topic now. */
  checkDestination: (kind: "topic" | "card") => Promise<boolean>;
  /** The sort order of a new child extract; null refuses the write. */
  nextSortOrder?: () => Promise<number | null>;
  onExtracted: (topic: TopicRow) => void;
  onClozeCreated: (item: ItemRow) => void;
  onCard: (draft: CardDraft) => void;
  onFailure: (message: string) => void;
  /** Link banner buttons; "Open in Contents" only when given. */
  onOpenLinkInContents?: (link: ReaderLink) => void;
  onExtractLink?: (link: ReaderLink) => void;
  onQueueLink?: (link: ReaderLink) => void;
  /** Buttons placed before the text actions. */
  toolsBefore?: ReactNode;
  /**
   * Writes a child extract in place of the default write (destination check,
   * sort order, a text-range locator); null when nothing was written.
   */
  writeExtract?: (
    selection: TextSelectionRecord,
    fields: { title: string; content: string },
  ) => Promise<TopicRow | null>;
  /** The text of a cloze card from a selection; null refuses it. */
  clozeText?: (selection: TextSelectionRecord) => string | null;
  /** Where the tool strip is drawn (above the note by default). */
  renderTools?: (tools: ReactNode) => ReactNode;
}

/** The text and rendered-text range of a card drafted from the note. */
export function noteCardDraft(
  selection: Pick<TextSelectionRecord, "text" | "markdown" | "range"> | null,
  content: string,
  topicLocator: string | null,
): CardDraft {
  const picked = selection ? preferMarkdownSelection(selection.text, selection.markdown) : null;
  if (selection && picked) {
    return {
      text: picked,
      mode: "cloze",
      locator: textRangeLocator(topicLocator, selection.range),
    };
  }
  return { text: content, mode: "qa", locator: topicLocator };
}

export function TopicNote(props: TopicNoteProps) {
  const { topic, content } = props;
  const { readerStyle, plainReaderStyle, typographyStyle, patchReaderStyle } =
    useExtractReaderStylePrefs();
  const surface = useRef<HTMLElement | null>(null);
  const [rendered, setRendered] = useState<{ text: string; version: number } | null>(null);
  const [link, setLink] = useState<ReaderLink | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const onRendered = useCallback((root: HTMLDivElement) => {
    surface.current = root;
    setRendered((r) => ({ text: surfaceText(root), version: (r?.version ?? 0) + 1 }));
  }, []);

  const { marks, addOptimisticMark } = useTopicTextMarks({
    content: rendered?.text ?? null,
    enabled: rendered !== null,
    topicId: topic.id,
  });

  const onExtract = useCallback(
    async (selection: TextSelectionRecord) => {
      const p = latest.current;
      const text = selection.text.trim();
      const body = (selection.markdown || text).trim();
      if (!body) return;
      const title = deriveExtractTitle(text || body);
      try {
        let created: TopicRow | null;
        if (p.writeExtract) created = await p.writeExtract(selection, { title, content: body });
        else {
          if (!(await p.checkDestination("topic"))) return;
          const order = p.nextSortOrder ? await p.nextSortOrder() : undefined;
          if (order === null) return;
          created = await insertTopic({
            id: newTopicId(),
            source_id: p.topic.source_id,
            parent_id: p.topic.id,
            title,
            content: body,
            locator: textRangeLocator(p.topic.locator, selection.range),
            sort_order: order,
          });
        }
        if (!created) return;
        addOptimisticMark({ id: created.id, kind: "extract", ...selection.range });
        p.onExtracted(created);
      } catch (error) {
        p.onFailure(`Extract failed: ${failureText(error)}`);
      }
    },
    [addOptimisticMark],
  );

  const onCloze = useCallback(
    async (selection: TextSelectionRecord) => {
      const p = latest.current;
      const text = p.clozeText
        ? p.clozeText(selection)
        : clozeMarkdownRange(
            p.content,
            selection.text,
            selection.sourceRange ?? undefined,
            1,
            selection.markdown,
          );
      if (text === null) return;
      if (!(await p.checkDestination("card"))) return;
      try {
        const item = await insertItem({
          source_id: p.topic.source_id,
          parent_id: p.topic.id,
          locator: textRangeLocator(p.topic.locator, selection.range),
          fields: serializeCardFields({ kind: "cloze", text }),
        });
        addOptimisticMark({ id: item.id, kind: "cloze", ...selection.range });
        p.onClozeCreated(item);
      } catch (error) {
        p.onFailure(`Cloze failed: ${failureText(error)}`);
      }
    },
    [addOptimisticMark],
  );

  const onCard = useCallback((selection: TextSelectionRecord | null) => {
    const p = latest.current;
    p.onCard(noteCardDraft(selection, p.content, p.topic.locator));
  }, []);

  const selection = useTextSelectionActions({
    actions: { onExtract, onCard, onCloze, cardRequiresSelection: false },
    captureSourceRange: true,
    enabled: rendered !== null,
    readerStyle,
    patchReaderStyle,
    rootRef: surface,
    selectionContent: content,
    selectionOwnerKey: `${topic.id}|${rendered?.version ?? 0}`,
  });

  const keyHint = (key: string) => (key ? ` [${key}]` : "");
  const busy = selection.actionInFlight !== null;
  const hasSelection = selection.selectedText !== "";
  const textActions = [
    {
      label: "Extract",
      title: "Create a child extract from selected text",
      key: selection.keys.extract,
      needsSelection: true,
      run: selection.runExtract,
    },
    {
      label: "Card",
      title: "Create a card from the selection or this topic",
      key: selection.keys.card,
      needsSelection: false,
      run: selection.runCard,
    },
    {
      label: "Cloze",
      title: "Create a cloze card from selected text",
      key: selection.keys.cloze,
      needsSelection: true,
      run: selection.runCloze,
    },
  ];
  // The app theme keeps the note like the editor; another theme reads like the reader.
  const surfaceStyle = readerStyle.theme === "app" ? typographyStyle : plainReaderStyle;
  // Keep the selection when a toolbar button is pressed.
  const keepSelection = (e: React.PointerEvent) => e.preventDefault();
  /** A banner button for an owner's link handler: runs it on the shown link and closes the banner. */
  const closing = (handler?: (target: ReaderLink) => void) =>
    handler && link
      ? () => {
          handler(link);
          setLink(null);
        }
      : undefined;

  const tools = (
    <div className="topic-note-tools">
      {props.toolsBefore}
      {textActions.map((a) => (
        <button
          key={a.label}
          type="button"
          title={`${a.title}${keyHint(a.key)}`}
          disabled={busy || (a.needsSelection && !hasSelection)}
          onPointerDown={keepSelection}
          onClick={() => void a.run()}
        >
          {a.label}
        </button>
      ))}
      <ReaderTypographyButton readerStyle={readerStyle} patchReaderStyle={patchReaderStyle} />
    </div>
  );

  return (
    <div className="topic-note">
      {props.renderTools ? props.renderTools(tools) : tools}
      {link ? (
        <LinkActionBanner
          link={link}
          onDismiss={() => setLink(null)}
          onOpenContents={closing(props.onOpenLinkInContents)}
          onQueue={closing(props.onQueueLink)}
          onExtract={closing(props.onExtractLink)}
        />
      ) : null}
      <div
        className={`topic-note-surface topic-note-theme-${readerStyle.theme}`}
        style={surfaceStyle}
      >
        <div className="markdown-surface-holder">
          <MarkdownContent
            text={content}
            className={props.className}
            marks={marks}
            onRendered={onRendered}
            onLinkClick={setLink}
          />
        </div>
      </div>
    </div>
  );
}
