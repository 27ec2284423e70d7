// The structured-text reader: the text kept in the source's meta as a
// monospaced, wrapped page with its lines coloured by role; selected text
// becomes an extract (e) or a card (c).

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CardEditor } from "../../capture/editor/CardEditor";
import { isCardEditorOpen } from "../../capture/editor/cardEditorOpen";
import { failureText } from "../../platform";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import { getAction, keybindingsChangedEvent, keyComboFromEvent } from "../../shell/keybindings";
import { insertTopic } from "../../storage/repositories/topics";
import { useSemanticCommands } from "../../stream_deck/useSemanticCommands";
import { runExclusive } from "../frame/mutationGuard";
import { parentOf, preflightAllows } from "../frame/preflight";
import { registerHandReaderActions } from "../frame/readerKeys";
import type { ReaderProps } from "../frame/readerTypes";
import { handLines, handText } from "./handLines";
import "../time/timeReader.css";

const selectedText = () => (window.getSelection()?.toString() ?? "").trim();

export function HandReader(props: ReaderProps) {
  const { source } = props;
  const lines = useMemo(() => handLines(handText(source.meta)), [source.meta]);
  const [saving, setSaving] = useState(false);
  const [hasSelection, setHasSelection] = useState(false);
  const [card, setCard] = useState<{ text: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [keysVersion, setKeysVersion] = useState(0);
  const busy = useRef({ current: false }).current;
  const latest = useRef(props);
  latest.current = props;

  const parentForNew = () => parentOf(latest.current);

  const extract = useCallback(async () => {
    const text = selectedText();
    if (!text) return;
    await runExclusive(
      busy,
      async () => {
        const p = latest.current;
        const parent = parentOf(p);
        if (!(await preflightAllows(p.structuralPreflight, "topic", parent))) return;
        try {
          const topic = await insertTopic({
            source_id: p.source.id,
            parent_id: parent,
            title: text.slice(0, 80),
            content: text,
          });
          setError(null);
          await p.reloadExtracts(topic);
          window.getSelection()?.removeAllRanges();
          setHasSelection(false);
        } catch (e) {
          setError(`Extract failed: ${failureText(e)}`);
        }
      },
      setSaving,
    );
  }, [busy]);

  const newCard = useCallback(() => setCard({ text: selectedText() }), []);

  useEffect(() => {
    const onSelection = () => setHasSelection(selectedText() !== "");
    document.addEventListener("selectionchange", onSelection);
    return () => document.removeEventListener("selectionchange", onSelection);
  }, []);

  useEffect(() => {
    registerHandReaderActions();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target) || isCardEditorOpen()) return;
      const combo = keyComboFromEvent(event);
      if (getAction("hand.extract")?.key === combo) {
        event.preventDefault();
        void extract();
      } else if (getAction("hand.newCard")?.key === combo) {
        event.preventDefault();
        newCard();
      }
    };
    const refresh = () => setKeysVersion((v) => v + 1);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(keybindingsChangedEvent, refresh);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(keybindingsChangedEvent, refresh);
    };
  }, [extract, newCard]);

  useSemanticCommands(
    true,
    () => [
      {
        id: "reader.extract",
        execute: () => extract(),
        isAvailable: () => !busy.current && selectedText() !== "",
      },
      { id: "reader.newCard", execute: newCard },
    ],
    { surface: props.reviewMode ? "review" : "contents" },
    `${saving}:${hasSelection}`,
  );

  void keysVersion;
  const key = (id: string, fallback: string) => getAction(id)?.key ?? fallback;

  return (
    <div className="hand-reader">
      <div className="hand-toolbar">
        <button
          type="button"
          className="hand-extract"
          disabled={saving}
          onClick={() => void extract()}
        >
          {saving ? "Saving…" : `Extract ⟦${key("hand.extract", "e")}⟧`}
        </button>
        <button type="button" className="hand-card" onClick={newCard}>
          + Card ⟦{key("hand.newCard", "c")}⟧
        </button>
        <span className="hand-hint muted small">
          Select text then press <kbd>{key("hand.extract", "e")}</kbd> to extract or{" "}
          <kbd>{key("hand.newCard", "c")}</kbd> to make a card
        </span>
        {error ? <span className="hand-error">{error}</span> : null}
      </div>
      <pre className="hand-page">
        {lines.map((line, i) => (
          // Lines never move: the index is their identity.
          // biome-ignore lint/suspicious/noArrayIndexKey: see above
          <span key={i} className={line.cls ?? undefined}>
            {line.text}
          </span>
        ))}
      </pre>
      {card ? (
        <CardEditor
          sourceId={source.id}
          parentId={parentForNew()}
          contextHint={source.title}
          initialText={card.text}
          initialMode={card.text ? "cloze" : "qa"}
          beforeCreate={() =>
            preflightAllows(latest.current.structuralPreflight, "card", parentForNew())
          }
          onSaved={() => {
            setCard(null);
            void latest.current.reloadExtracts();
          }}
          onCancel={() => setCard(null)}
        />
      ) : null}
    </div>
  );
}

export default HandReader;
