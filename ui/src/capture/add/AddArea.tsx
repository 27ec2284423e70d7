// The Add area: where material and cards enter the collection. Files and
// folders are imported in one pass; single sources come from their
// composers (one open at a time); a standalone card starts in the card
// editor. Every single capture ends with the duplicate test.

import { useEffect, useRef, useState } from "react";
import { failureText } from "../../platform";
import { IMAGE_EXTENSIONS } from "../../reading/frame/readerImports";
import { getSetting } from "../../storage/settings";
import { AnkiImportPanel } from "../anki/AnkiImportPanel";
import { CardEditor } from "../editor/CardEditor";
import { occludeChosenImage } from "../occlusion/OcclusionLauncher";
import { ArticleComposer } from "./ArticleComposer";
import { AddIcon } from "./addIcons";
import { DuplicatePrompt, type DuplicateState } from "./DuplicatePrompt";
import { FileImportSection } from "./FileImportSection";
import { HandComposer } from "./HandComposer";
import type { CaptureResult } from "./sourceCapture";
import { VideoComposer } from "./VideoComposer";
import "./addArea.css";

export interface AddAreaProps {
  /** A capture is done; the frame moves on to Study. */
  onImported: (sourceId: string) => void;
  onGoToStudy: () => void;
  onGoToContents: () => void;
  onOpenObsidianSettings: () => void;
}

type ComposerId = "article" | "video" | "anki" | "hand";

const FLASH_MS = { saved: 2000, undone: 2500 };

function useFlash() {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<number | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
    },
    [],
  );
  const show = (message: string, ms: number) => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    setText(message);
    timer.current = window.setTimeout(() => setText(null), ms);
  };
  return { text, show };
}

export default function AddArea(props: Partial<AddAreaProps>) {
  const [editorKey, setEditorKey] = useState<number | null>(null);
  const [open, setOpen] = useState<ComposerId | null>(null);
  const [showHand, setShowHand] = useState(false);
  const [duplicate, setDuplicate] = useState<DuplicateState | null>(null);
  const saved = useFlash();
  const undone = useFlash();

  useEffect(() => {
    let live = true;
    getSetting("add_show_hand_import").then(
      (value) => live && setShowHand(value === "true"),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const onCaptured = ({ source, duplicateOf }: CaptureResult) => {
    if (duplicateOf) {
      setDuplicate({
        newSourceId: source.id,
        type: duplicateOf.type,
        existingTitle: duplicateOf.title,
      });
    } else {
      props.onImported?.(source.id);
    }
  };

  const toggle = (id: ComposerId) => setOpen((current) => (current === id ? null : id));
  const sectionTile = (id: ComposerId, icon: string, label: string) => (
    <button
      type="button"
      className={`add-tile${open === id ? " active" : ""}`}
      aria-expanded={open === id}
      onClick={() => toggle(id)}
    >
      <AddIcon name={icon} />
      {label}
    </button>
  );

  return (
    <div className="area add-area">
      <div className="area-narrow">
        <h1>Add</h1>
        <FileImportSection
          ignoreDrops={editorKey !== null}
          onGoToStudy={() => props.onGoToStudy?.()}
          onGoToContents={() => props.onGoToContents?.()}
          onCaptured={onCaptured}
        />
        <section className="add-section">
          <h2 className="add-section-title">Capture a source</h2>
          <div className="add-tiles">
            {sectionTile("article", "article", "Article / Web page")}
            {sectionTile("video", "stream", "YouTube / Vimeo")}
            {sectionTile("anki", "anki", "Anki deck (.apkg)")}
            {showHand ? sectionTile("hand", "hand", "Structured text") : null}
          </div>
          {open === "article" ? <ArticleComposer onCaptured={onCaptured} /> : null}
          {open === "video" ? <VideoComposer onCaptured={onCaptured} /> : null}
          {open === "anki" ? <AnkiImportPanel onGoToStudy={() => props.onGoToStudy?.()} /> : null}
          {open === "hand" ? <HandComposer onCaptured={onCaptured} /> : null}
          {duplicate ? (
            <DuplicatePrompt
              duplicate={duplicate}
              onUndone={() => {
                setDuplicate(null);
                undone.show("Import undone — the duplicate source was removed.", FLASH_MS.undone);
              }}
              onKeepBoth={(id) => {
                setDuplicate(null);
                props.onImported?.(id);
              }}
            />
          ) : null}
          {undone.text ? (
            <p className="add-saved" role="status">
              {undone.text}
            </p>
          ) : null}
        </section>
        <section className="add-section">
          <h2 className="add-section-title">Create a card</h2>
          <div className="add-tiles">
            <button
              type="button"
              className="add-tile"
              onClick={() => setEditorKey((k) => (k ?? 0) + 1)}
            >
              <AddIcon name="card" />
              Quick card
            </button>
            <button
              type="button"
              className="add-tile"
              onClick={() =>
                occludeChosenImage(IMAGE_EXTENSIONS).catch((error: unknown) =>
                  saved.show(failureText(error), FLASH_MS.undone),
                )
              }
            >
              <AddIcon name="occlusion" />
              Image occlusion
            </button>
            <button
              type="button"
              className="add-tile"
              onClick={() => props.onOpenObsidianSettings?.()}
            >
              <AddIcon name="obsidian" />
              Connect Obsidian vault <span className="add-beta">Beta</span>
            </button>
          </div>
          {saved.text ? (
            <div className="add-saved" role="status">
              {saved.text}
            </div>
          ) : null}
        </section>
      </div>
      {editorKey !== null ? (
        <CardEditor
          key={editorKey}
          onSaved={() => {
            // A fresh editor for the next card.
            setEditorKey((k) => (k ?? 0) + 1);
            saved.show("✓ Saved — make another or switch away.", FLASH_MS.saved);
          }}
          onCancel={() => setEditorKey(null)}
        />
      ) : null}
    </div>
  );
}
