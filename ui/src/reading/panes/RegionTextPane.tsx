// The text half of a region extract pane: the extract's text in a read-only
// text area over a mirror that marks its child extracts and clozes, "Edit" /
// "Done", and Extract, Cloze and Card on the selected text, bound to the
// reader's keys. One selection becomes one extract however often the key is
// pressed within two seconds.

import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CardEditor } from "../../capture/editor/CardEditor";
import { serializeCardFields } from "../../capture/editor/cardFields";
import { insertClozeAtRange } from "../../capture/editor/clozeEdits";
import { getAction, keybindingsChangedEvent, keyComboFromEvent } from "../../shell/keybindings";
import { markOnboardingStep } from "../../shell/onboarding/guideState";
import { insertItem, listChildItems } from "../../storage/repositories/items";
import type { SourceRow } from "../../storage/repositories/sources";
import {
  insertTopic,
  listChildTopics,
  newTopicId,
  type TopicRow,
  updateTopicText,
} from "../../storage/repositories/topics";
import type { ReaderTopic } from "../frame/readerTypes";
import { parseJsonObject } from "../locators/rootLocator";
import { deriveExtractTitle } from "../text/clozeDrafts";
import { RegionPaneTail, usePaneToolbar } from "./RegionPaneTail";
import { childMarks, paneExtractKey, type TextMark } from "./regionPaneRules";
import { usePaneCardCheck, usePaneExtractOnce, usePaneFlash } from "./regionPaneWrites";

export interface RegionPaneProps {
  topic: TopicRow;
  source: SourceRow | null;
  reloadExtracts: (topic?: ReaderTopic) => void | Promise<void>;
  /** Contents only: the pane's buttons go to the tree's action bar. */
  onContentsActionsChange?: (node: ReactNode | null) => void;
  onShowFullReader?: (linkTarget?: unknown) => void;
  /** Contents only: the sort order of a new child; null cancels. */
  resolveTopicSortOrder?: () => number | null | Promise<number | null>;
  /** The destination check before a card; false cancels. */
  beforeCardCreate?: () => boolean | Promise<boolean>;
  context?: "review" | "contents";
}

export interface PaneKeys {
  extract: string;
  card: string;
  cloze: string;
}

export interface TextRange {
  start: number;
  end: number;
}

function Marked({ text, marks }: { text: string; marks: TextMark[] }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const m of marks) {
    if (m.start > at) parts.push(text.slice(at, m.start));
    parts.push(
      <mark key={`${m.kind}:${m.id}`} className={`region-mark region-mark-${m.kind}`}>
        {text.slice(m.start, m.end)}
      </mark>,
    );
    at = m.end;
  }
  parts.push(text.slice(at));
  return <>{parts}</>;
}

/** The selected text and its range (trimmed), or null. */
function selectedIn(area: HTMLTextAreaElement | null): { text: string; range: TextRange } | null {
  if (!area) return null;
  let start = area.selectionStart;
  let end = area.selectionEnd;
  const value = area.value;
  while (start < end && /\s/.test(value[start] ?? "")) start++;
  while (end > start && /\s/.test(value[end - 1] ?? "")) end--;
  if (end <= start) return null;
  return { text: value.slice(start, end), range: { start, end } };
}

export function RegionTextPane(
  props: RegionPaneProps & {
    text: string;
    keys: PaneKeys;
    /** The locator of a child extract (whose id is given) cut from this range. */
    childLocator: (range: TextRange | null, childId: string) => string | null;
    /** The locator of a card or cloze; the child extract's rule when absent. */
    cardLocator?: (range: TextRange | null) => string | null;
    /** Buttons of the pane shown before the text actions. */
    extraActions?: ReactNode;
    picture?: ReactNode;
    showText: boolean;
  },
) {
  const { topic, source, keys } = props;
  const area = useRef<HTMLTextAreaElement | null>(null);
  const [version, setVersion] = useState(0);
  const [marks, setMarks] = useState<TextMark[]>([]);
  const [editing, setEditing] = useState(false);
  const [draftText, setDraftText] = useState(props.text);
  const [shownText, setShownText] = useState(props.text);
  const [flash, setFlash] = usePaneFlash();
  const [card, setCard] = useState<{ text: string; range: TextRange | null } | null>(null);
  const [, setKeysVersion] = useState(0);

  useEffect(() => {
    setShownText(props.text);
    setDraftText(props.text);
  }, [props.text]);

  useEffect(() => {
    const refresh = () => setKeysVersion((v) => v + 1);
    window.addEventListener(keybindingsChangedEvent, refresh);
    return () => window.removeEventListener(keybindingsChangedEvent, refresh);
  }, []);

  // biome-ignore lint/correctness/useExhaustiveDependencies: version asks for a reload after a write
  useEffect(() => {
    let live = true;
    Promise.all([listChildTopics(topic.id), listChildItems(topic.id)])
      .then(([topics, items]) => {
        if (!live) return;
        const clozes = items.flatMap((item) => {
          const fields = parseJsonObject(item.fields);
          return fields?.kind === "cloze" && typeof fields.text === "string"
            ? [{ id: item.id, locator: item.locator, clozeText: fields.text }]
            : [];
        });
        setMarks(childMarks(shownText, topics, clozes));
      })
      .catch((error: unknown) =>
        console.warn("[pdf] the pane's children could not be read", error),
      );
    return () => {
      live = false;
    };
  }, [topic.id, shownText, version]);

  const { cardLocator: ownCardLocator, childLocator } = props;
  const cardLocator = useCallback(
    (range: TextRange | null) => (ownCardLocator ? ownCardLocator(range) : childLocator(range, "")),
    [ownCardLocator, childLocator],
  );

  const parentDone = useCallback(
    async (created?: ReaderTopic) => {
      setVersion((v) => v + 1);
      await props.reloadExtracts(created);
    },
    [props.reloadExtracts],
  );

  const extractOnce = usePaneExtractOnce<TopicRow>(props);
  const extract = useCallback(async () => {
    const sel = selectedIn(area.current);
    if (!sel) return;
    const key = paneExtractKey({
      sourceId: source?.id ?? null,
      topicSourceId: topic.source_id,
      topicId: topic.id,
      start: sel.range.start,
      end: sel.range.end,
      text: sel.text,
    });
    const child = await extractOnce(key, (sortOrder) => {
      const id = newTopicId();
      return insertTopic({
        id,
        source_id: source?.id ?? topic.source_id,
        parent_id: topic.id,
        title: deriveExtractTitle(sel.text),
        content: sel.text,
        locator: childLocator(sel.range, id),
        ...(sortOrder === undefined ? {} : { sort_order: sortOrder }),
      });
    });
    if (!child) return;
    setFlash("Extracted ✓");
    // An extract kept while studying ticks the guide's step.
    if (props.context === "review") void markOnboardingStep("extract");
    await parentDone(child as ReaderTopic);
  }, [source, topic, childLocator, parentDone, extractOnce, setFlash, props.context]);

  const checkCard = usePaneCardCheck(props);

  const cloze = useCallback(async () => {
    const sel = selectedIn(area.current);
    if (!sel || !(await checkCard())) return;
    // A range that cannot be wrapped becomes a cloze of the selected text.
    const wrapped = insertClozeAtRange(shownText, sel.range.start, sel.range.end, 1);
    const text = wrapped.caret === null ? `{{c1::${sel.text}}}` : wrapped.text;
    try {
      await insertItem({
        source_id: source?.id ?? topic.source_id,
        parent_id: topic.id,
        locator: cardLocator(sel.range),
        fields: serializeCardFields({ kind: "cloze", text }),
      });
      setFlash("Cloze created");
      await parentDone();
    } catch (error) {
      console.warn("[pdf] the cloze could not be saved", error);
    }
  }, [shownText, source, topic, checkCard, parentDone, cardLocator, setFlash]);

  const openCard = useCallback(() => {
    const sel = selectedIn(area.current);
    if (!sel) {
      setCard({ text: shownText, range: null });
      return;
    }
    const wrapped = insertClozeAtRange(shownText, sel.range.start, sel.range.end, 1);
    setCard({
      text: wrapped.caret === null ? `{{c1::${sel.text}}}` : wrapped.text,
      range: sel.range,
    });
  }, [shownText]);

  const saveEdit = useCallback(async () => {
    try {
      await updateTopicText(topic.id, { title: topic.title, content: draftText });
      setShownText(draftText);
      setEditing(false);
    } catch (error) {
      console.warn("[pdf] the extract's text could not be saved", error);
    }
  }, [topic, draftText]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (editing || card) return;
    const combo = keyComboFromEvent(event.nativeEvent);
    const action =
      combo === getAction(keys.extract)?.key
        ? extract
        : combo === getAction(keys.cloze)?.key
          ? cloze
          : combo === getAction(keys.card)?.key
            ? openCard
            : null;
    if (!action) return;
    event.preventDefault();
    event.stopPropagation();
    void action();
  };

  const hint = (id: string) => {
    const key = getAction(id)?.key;
    return key ? ` [${key}]` : "";
  };
  const buttons = (
    <div className="region-pane-actions" role="toolbar">
      {props.extraActions}
      {props.showText ? (
        <>
          <button
            type="button"
            onClick={() => void extract()}
            title={`Extract${hint(keys.extract)}`}
          >
            Extract
          </button>
          <button type="button" onClick={() => void cloze()} title={`Cloze${hint(keys.cloze)}`}>
            Cloze
          </button>
          <button type="button" onClick={openCard} title={`Card${hint(keys.card)}`}>
            Card
          </button>
          <button type="button" onClick={() => (editing ? void saveEdit() : setEditing(true))}>
            {editing ? "Done" : "Edit"}
          </button>
        </>
      ) : null}
      <RegionPaneTail
        flash={flash}
        onShowFullReader={props.onShowFullReader ? () => props.onShowFullReader?.() : undefined}
      />
    </div>
  );
  const toolbar = usePaneToolbar(props.context, props.onContentsActionsChange, buttons);
  const rows = useMemo(
    () => Math.min(24, Math.max(4, shownText.split("\n").length + 1)),
    [shownText],
  );

  return (
    // biome-ignore lint/a11y/noStaticElementInteractions: the pane's keys act on the text area's selection
    <div className="region-pane" data-topic-id={topic.id} onKeyDown={onKeyDown}>
      {toolbar}
      {props.picture}
      {props.showText ? (
        <div className="region-text">
          <div className="region-text-mirror" aria-hidden="true">
            <Marked text={editing ? draftText : shownText} marks={editing ? [] : marks} />
            {"\n"}
          </div>
          <textarea
            ref={area}
            className="region-text-area"
            aria-label="Extract text"
            readOnly={!editing}
            rows={rows}
            value={editing ? draftText : shownText}
            onChange={(e) => setDraftText(e.target.value)}
          />
        </div>
      ) : null}
      {card ? (
        <CardEditor
          sourceId={source?.id ?? topic.source_id}
          parentId={topic.id}
          locator={cardLocator(card.range)}
          contextHint={topic.title}
          initialText={card.text}
          initialMode={card.range ? "cloze" : "qa"}
          beforeCreate={checkCard}
          onSaved={() => {
            setCard(null);
            void parentDone();
          }}
          onCancel={() => setCard(null)}
        />
      ) : null}
    </div>
  );
}
