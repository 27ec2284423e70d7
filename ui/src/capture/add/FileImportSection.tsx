// Files and folders into the collection: the folder and file dialogs, files
// dropped onto the window, and one tile per reader with its own dialog. Only
// one folder or file import runs at a time; it can be cancelled between files
// and undone as a whole afterwards.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { dialog, onDragDrop } from "../../platform";
import { listReaders } from "../../reading/frame/readerRegistry";
import type { ReaderDescriptor } from "../../reading/frame/readerTypes";
import { TagInput } from "../editor/TagInput";
import { AddIcon } from "./addIcons";
import {
  cancelImportRun,
  importRunState,
  reportImportError,
  startImportRun,
  subscribeImportRun,
} from "./importRun";
import { summaryLines } from "./importTexts";
import { type CaptureResult, captureWithReader } from "./sourceCapture";
import { useCapture } from "./useCapture";

export interface FileImportSectionProps {
  /** Drops are ignored while this is true (a card editor is open). */
  ignoreDrops: boolean;
  onGoToStudy: () => void;
  onGoToContents?: () => void;
  onCaptured: (result: CaptureResult) => void;
}

const readerTiles = (): ReaderDescriptor[] =>
  listReaders().filter((r) => r.implemented && r.import && r.fileExtensions);

export function FileImportSection(props: FileImportSectionProps) {
  const [tags, setTags] = useState<string[]>([]);
  const run = useSyncExternalStore(subscribeImportRun, importRunState);
  const [tileRunning, setTileRunning] = useState<string | null>(null);
  const tile = useCapture();

  // Read by the drop listener, which is registered once.
  const latest = useRef({ tags, ignoreDrops: props.ignoreDrops });
  latest.current = { tags, ignoreDrops: props.ignoreDrops };

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let mounted = true;
    onDragDrop((event) => {
      if (event.type !== "drop" || latest.current.ignoreDrops) return;
      startImportRun(event.paths, latest.current.tags);
    }).then(
      (stop) => {
        if (mounted) unlisten = stop;
        else stop();
      },
      (error: unknown) => console.warn("[media] file drops are not available", error),
    );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);

  const chooseFolder = async () => {
    try {
      const chosen = await dialog.open({
        title: "Choose folder",
        directory: true,
        multiple: false,
      });
      if (typeof chosen === "string") startImportRun([chosen], tags);
    } catch (error) {
      reportImportError(error);
    }
  };
  const chooseFiles = async () => {
    try {
      const chosen = await dialog.open({ title: "Choose files", directory: false, multiple: true });
      const list = typeof chosen === "string" ? [chosen] : (chosen ?? []);
      startImportRun(list, tags);
    } catch (error) {
      reportImportError(error);
    }
  };

  const runTile = (reader: ReaderDescriptor) => {
    setTileRunning(reader.type);
    void tile
      .run(async () => {
        const result = await captureWithReader(reader, latest.current.tags);
        if (result) props.onCaptured(result);
      })
      .finally(() => setTileRunning(null));
  };

  const importing = run.progress !== null;
  return (
    <section className="add-section">
      <h2 className="add-section-title">Import files</h2>
      <div className="add-tiles">
        <button type="button" className="add-tile" disabled={importing} onClick={chooseFolder}>
          <AddIcon name="folder" />
          Choose folder…
        </button>
        <button type="button" className="add-tile" disabled={importing} onClick={chooseFiles}>
          <AddIcon name="files" />
          Choose files…
        </button>
        {readerTiles().map((reader) => (
          <button
            key={reader.type}
            type="button"
            className="add-tile"
            disabled={tileRunning !== null}
            onClick={() => runTile(reader)}
          >
            <AddIcon name={reader.type} />
            {tileRunning === reader.type ? "Importing…" : reader.label}
          </button>
        ))}
      </div>
      <p className="muted small">Or drop files and folders anywhere on this window.</p>
      <div className="add-field">
        <span className="add-field-label">Tag everything imported</span>
        <TagInput value={tags} onChange={setTags} />
      </div>
      {tile.error ? (
        <p className="add-error" role="alert">
          {tile.error}
        </p>
      ) : null}
      {importing ? (
        <div className="add-progress" role="status">
          <span>{run.progress}</span>
          <button type="button" onClick={cancelImportRun}>
            Cancel
          </button>
        </div>
      ) : null}
      {run.error ? (
        <p className="add-error" role="alert">
          {run.error}
        </p>
      ) : null}
      {run.summary ? (
        <div className="add-summary" role="status">
          {summaryLines(run.summary).map((line) => (
            <p key={line}>{line}</p>
          ))}
          <div className="add-summary-actions">
            <button type="button" className="primary" onClick={props.onGoToStudy}>
              Start studying
            </button>
            {props.onGoToContents ? (
              <button type="button" onClick={props.onGoToContents}>
                View in Contents
              </button>
            ) : null}
          </div>
        </div>
      ) : null}
    </section>
  );
}
