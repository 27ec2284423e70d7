// The Add area: where material and cards enter the collection. Its "Create a
// card" section starts a standalone card in the card editor.

import { useEffect, useRef, useState } from "react";
import { CardEditor } from "./CardEditor";
import "./addArea.css";

export default function AddArea() {
  const [editorKey, setEditorKey] = useState<number | null>(null);
  const [saved, setSaved] = useState(false);
  const timer = useRef<number | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
    },
    [],
  );

  const onSaved = () => {
    // A fresh editor for the next card.
    setEditorKey((k) => (k ?? 0) + 1);
    setSaved(true);
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setSaved(false), 2000);
  };

  return (
    <div className="area add-area">
      <div className="area-narrow">
        <h1>Add</h1>
        <section className="add-section">
          <h2 className="add-section-title">Create a card</h2>
          <div className="add-tiles">
            <button
              type="button"
              className="add-tile"
              onClick={() => setEditorKey((k) => (k ?? 0) + 1)}
            >
              Quick card
            </button>
          </div>
          {saved ? (
            <div className="add-saved" role="status">
              ✓ Saved — make another or switch away.
            </div>
          ) : null}
        </section>
      </div>
      {editorKey !== null ? (
        <CardEditor key={editorKey} onSaved={onSaved} onCancel={() => setEditorKey(null)} />
      ) : null}
    </div>
  );
}
