// An article from the web: by its address, from a saved HTML file, or pasted
// from a web page. Switching tabs clears the error line.

import { type ClipboardEvent, useState } from "react";
import { dialog } from "../../platform";
import {
  type ClipboardContent,
  captureArticleFromUrl,
  captureHtmlFile,
  capturePaste,
} from "./articleCapture";
import { Composer, SubmitField } from "./Composer";
import { clipboardFiles, clipboardImages, pasteCarriesNothing } from "./clipboardImages";
import { isImageFile, readAsDataUrl } from "./fileExtensions";
import type { CaptureResult } from "./sourceCapture";
import { useComposer } from "./useComposer";

type Tab = "url" | "file" | "clipboard";
const TABS: Array<[Tab, string]> = [
  ["url", "URL"],
  ["file", "HTML file"],
  ["clipboard", "Clipboard"],
];

const UNREADABLE_IMAGE_TEXT = "Could not read that image from the clipboard.";

/** What a paste carries: HTML, plain text and the first picture (from the event or, when it carries nothing, the asynchronous clipboard). */
async function readPaste(data: DataTransfer): Promise<ClipboardContent> {
  const html = data.getData("text/html");
  const text = data.getData("text/plain");
  let images = clipboardFiles(data).filter(isImageFile);
  if (images.length === 0 && pasteCarriesNothing(data)) images = await clipboardImages();
  const [image] = images;
  let imageDataUrl: string | null = null;
  if (image && !html && !text) {
    try {
      imageDataUrl = await readAsDataUrl(image);
    } catch {
      throw new Error(UNREADABLE_IMAGE_TEXT);
    }
  }
  return { html, text, imageDataUrl };
}

export function ArticleComposer({ onCaptured }: { onCaptured: (result: CaptureResult) => void }) {
  const [tab, setTab] = useState<Tab>("url");
  const [address, setAddress] = useState("");
  const composer = useComposer();
  const { capture } = composer;

  const done = (result: CaptureResult | null) => {
    if (!result) return;
    setAddress("");
    composer.clear();
    onCaptured(result);
  };

  const fetchAndImport = () =>
    capture.run(async () =>
      done(await captureArticleFromUrl(address, composer.title, composer.tags)),
    );

  const chooseFile = () =>
    capture.run(async () => {
      const chosen = await dialog.open({
        title: "Choose HTML file",
        multiple: false,
        directory: false,
        filters: [{ name: "HTML files", extensions: ["html", "htm"] }],
      });
      if (typeof chosen !== "string") return;
      done(await captureHtmlFile(chosen, composer.title, composer.tags));
    });

  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    event.preventDefault();
    const data = event.clipboardData;
    void capture.run(async () => {
      const content = await readPaste(data);
      done(await capturePaste(content, composer.title, composer.tags));
    });
  };

  const action =
    tab === "url"
      ? { actionLabel: "Fetch & import ▶", onAction: fetchAndImport }
      : tab === "file"
        ? { actionLabel: "Choose HTML file…", onAction: chooseFile }
        : null;

  return (
    <Composer
      {...composer.props({
        actionLabel: action?.actionLabel ?? "",
        onAction: action?.onAction ?? (() => undefined),
        titlePlaceholder: "Title (optional — taken from the page)",
      })}
      hideAction={action === null}
    >
      <div className="add-composer-tabs" role="tablist">
        {TABS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={tab === id ? "btn-group-active" : undefined}
            onClick={() => {
              setTab(id);
              capture.setError(null);
            }}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === "url" ? (
        <SubmitField
          label="Web address"
          value={address}
          placeholder="https://…"
          onChange={setAddress}
          onSubmit={() => void fetchAndImport()}
        />
      ) : null}
      {tab === "clipboard" ? (
        // biome-ignore lint/a11y/useSemanticElements: an editable zone receives the paste; nothing typed stays
        <div
          className="add-paste-zone"
          role="textbox"
          tabIndex={0}
          contentEditable
          suppressContentEditableWarning
          aria-label="Paste zone"
          onPaste={onPaste}
          onBeforeInput={(event) => event.preventDefault()}
          onDrop={(event) => event.preventDefault()}
        >
          {capture.running ? "Importing…" : "Click here, then paste (Ctrl+V) from any web page…"}
        </div>
      ) : null}
    </Composer>
  );
}
