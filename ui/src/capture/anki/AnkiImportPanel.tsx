// The Add area's panel for Anki packages: choose a file, see what it holds,
// set the options and import it with progress; the result offers the study
// page, another import and the undo hint.

import { useEffect, useState } from "react";
import { dialog } from "../../platform";
import { type DeckRow, listDecks } from "../../study/decks/decks";
import { errorMessage } from "../add/useCapture";
import { TagInput } from "../editor/TagInput";
import {
  type AnkiDeckPreview,
  AnkiImportError,
  discardAnkiStaging,
  importAnkiDeck,
  previewAnkiDeck,
  type StagedAnkiPackage,
  stageAnkiPackage,
} from "./ankiImport";
import {
  importProgressText,
  importResultText,
  previewCountsText,
  previewDecksText,
  titleFromPackagePath,
} from "./ankiImportTexts";

type Step =
  | { kind: "idle" }
  | { kind: "reading" }
  | { kind: "previewed"; staged: StagedAnkiPackage; preview: AnkiDeckPreview }
  | { kind: "importing"; done: number; total: number }
  | { kind: "done"; notes: number; mediaFiles: number; title: string };

function Check(props: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  children: string;
}) {
  return (
    <label className="add-check">
      <input
        type="checkbox"
        checked={props.checked}
        onChange={(event) => props.onChange(event.target.checked)}
      />
      {props.children}
    </label>
  );
}

export function AnkiImportPanel({ onGoToStudy }: { onGoToStudy: () => void }) {
  const [step, setStep] = useState<Step>({ kind: "idle" });
  const [error, setError] = useState<string | null>(null);
  const [title, setTitle] = useState("");
  const [keepScheduling, setKeepScheduling] = useState(true);
  const [tagWithDeck, setTagWithDeck] = useState(true);
  const [extraTags, setExtraTags] = useState<string[]>([]);
  const [decks, setDecks] = useState<DeckRow[]>([]);
  const [deckId, setDeckId] = useState("");

  useEffect(() => {
    let live = true;
    listDecks().then(
      (rows) => live && setDecks(rows),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const choose = async () => {
    setError(null);
    const picked = await dialog.open({
      filters: [{ name: "Anki package", extensions: ["apkg", "colpkg"] }],
    });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    setStep({ kind: "reading" });
    try {
      const staged = await stageAnkiPackage(path);
      const preview = await previewAnkiDeck(staged.dbRelPath);
      setTitle(titleFromPackagePath(path));
      setStep({ kind: "previewed", staged, preview });
    } catch (failure) {
      setError(errorMessage(failure));
      setStep({ kind: "idle" });
    }
  };

  const cancel = () => {
    void discardAnkiStaging().catch(() => undefined);
    setError(null);
    setStep({ kind: "idle" });
  };

  const runImport = async (staged: StagedAnkiPackage, total: number) => {
    const containerTitle = title.trim() || "Anki import";
    setError(null);
    setStep({ kind: "importing", done: 0, total });
    try {
      const result = await importAnkiDeck({
        dbRelPath: staged.dbRelPath,
        containerTitle,
        keepScheduling,
        tagWithDeck,
        extraTags,
        deckId: deckId || null,
        onProgress: (done, notesTotal) => setStep({ kind: "importing", done, total: notesTotal }),
      });
      setStep({
        kind: "done",
        notes: result.notes,
        mediaFiles: result.mediaFiles,
        title: containerTitle,
      });
    } catch (failure) {
      setError(
        failure instanceof AnkiImportError
          ? failure.message
          : `Import failed: ${errorMessage(failure)}`,
      );
      setStep({ kind: "idle" });
    }
  };

  const another = () => {
    setError(null);
    setExtraTags([]);
    setStep({ kind: "idle" });
  };

  return (
    <div className="add-composer panel anki-import">
      {step.kind === "idle" ? (
        <div className="add-composer-actions">
          <button type="button" className="primary" onClick={() => void choose()}>
            Choose .apkg file…
          </button>
        </div>
      ) : null}
      {step.kind === "reading" ? <p role="status">Reading deck…</p> : null}
      {step.kind === "previewed" ? (
        <>
          <p className="anki-preview-counts">
            {previewCountsText(step.preview, step.staged.mediaCount)}
          </p>
          {step.preview.decks.length > 0 ? (
            <p className="anki-preview-decks">{previewDecksText(step.preview.decks)}</p>
          ) : null}
          <label className="add-field">
            <span className="add-field-label">Title</span>
            <input
              value={title}
              placeholder="Anki import"
              onChange={(event) => setTitle(event.target.value)}
            />
          </label>
          <Check checked={keepScheduling} onChange={setKeepScheduling}>
            Keep Anki scheduling (due dates & intervals)
          </Check>
          <Check checked={tagWithDeck} onChange={setTagWithDeck}>
            Tag each card with its deck name
          </Check>
          <div className="add-field">
            <span className="add-field-label">Extra tags for everything imported</span>
            <TagInput value={extraTags} onChange={setExtraTags} />
          </div>
          {decks.length >= 2 ? (
            <label className="add-field">
              <span className="add-field-label">Import into deck</span>
              <select value={deckId} onChange={(event) => setDeckId(event.target.value)}>
                <option value="">Default deck</option>
                {decks
                  .filter((d) => !d.is_default)
                  .map((d) => (
                    <option key={d.id} value={d.id}>
                      {d.name}
                    </option>
                  ))}
              </select>
            </label>
          ) : null}
          <div className="add-composer-actions">
            <button
              type="button"
              className="primary"
              onClick={() => void runImport(step.staged, step.preview.notes)}
            >
              Import deck ▶
            </button>
            <button type="button" onClick={cancel}>
              Cancel
            </button>
          </div>
        </>
      ) : null}
      {step.kind === "importing" ? (
        <div className="add-progress" role="status">
          <span>{importProgressText(step.done, step.total)}</span>
          <progress value={step.done} max={Math.max(1, step.total)} />
        </div>
      ) : null}
      {step.kind === "done" ? (
        <div className="add-summary" role="status">
          <p>{importResultText(step.notes, step.mediaFiles, step.title)}</p>
          <div className="add-summary-actions">
            <button type="button" className="primary" onClick={onGoToStudy}>
              Start studying
            </button>
            <button type="button" onClick={another}>
              Import another
            </button>
          </div>
          <p className="add-hint">Changed your mind? Press Ctrl+Z to undo this import.</p>
        </div>
      ) : null}
      {error ? (
        <p className="add-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
