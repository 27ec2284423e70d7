// Where the occlusion editor is opened from: the window event
// `quorvale:occlude` {dataUrl, sourceId} (readers, region panes, the Add
// tile) and a picture pasted anywhere outside a text field (no source), unless
// a card editor is open: that paste is the editor's alone. The frame renders
// the returned element; a save shows the saved-card toast and refreshes the
// due counts.

import { lazy, Suspense, useEffect, useState } from "react";
import { convertFileSrc, dialog, fetchLocal } from "../../platform";
import { imageTypeForPath } from "../../reading/image/imageRasterize";
import { ErrorBoundary } from "../../shell/ErrorBoundary";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import { clipboardFiles, clipboardImages, pasteCarriesNothing } from "../add/clipboardImages";
import { readAsDataUrl } from "../add/fileExtensions";
import { isCardEditorOpen } from "../editor/cardEditorOpen";

export const OCCLUDE_EVENT = "quorvale:occlude";

const LazyOcclusionEditor = lazy(() => import("./OcclusionEditor"));

interface Request {
  dataUrl: string;
  sourceId: string | null;
  nonce: number;
}

/** The label of the editor's error boundary, which diagnostics files under "image_occlusion". */
export const OCCLUSION_EDITOR_LABEL = "image occlusion editor";

export function useOcclusionEditorHost(
  showToast: (message: string, ms: number) => void,
  refreshDueCounts: () => void,
) {
  const [request, setRequest] = useState<Request | null>(null);

  useEffect(() => {
    let nonce = 0;
    const open = (dataUrl: unknown, sourceId: unknown) => {
      if (typeof dataUrl !== "string" || !dataUrl.startsWith("data:image/")) return;
      nonce += 1;
      setRequest({ dataUrl, sourceId: typeof sourceId === "string" ? sourceId : null, nonce });
    };
    const onOcclude = (event: Event) => {
      const detail = (event as CustomEvent<{ dataUrl?: unknown; sourceId?: unknown }>).detail ?? {};
      open(detail.dataUrl, detail.sourceId);
    };
    const onPaste = (event: ClipboardEvent) => {
      const data = event.clipboardData;
      if (isEditableTarget(event.target) || !data || isCardEditorOpen()) return;
      const files = clipboardFiles(data).filter((f) => f.type.startsWith("image/"));
      const found =
        files.length > 0
          ? Promise.resolve(files)
          : pasteCarriesNothing(data)
            ? clipboardImages()
            : Promise.resolve([]);
      found
        .then((images) =>
          images[0] ? readAsDataUrl(images[0]).then((url) => open(url, null)) : undefined,
        )
        .catch(() => showToast("Could not load image for occlusion.", 3500));
    };
    window.addEventListener(OCCLUDE_EVENT, onOcclude);
    window.addEventListener("paste", onPaste);
    return () => {
      window.removeEventListener(OCCLUDE_EVENT, onOcclude);
      window.removeEventListener("paste", onPaste);
    };
  }, [showToast]);

  if (!request) return null;
  return (
    <ErrorBoundary resetKey={`occlusion-${request.nonce}`} label={OCCLUSION_EDITOR_LABEL}>
      <Suspense fallback={null}>
        <LazyOcclusionEditor
          key={request.nonce}
          imageDataUrl={request.dataUrl}
          sourceId={request.sourceId}
          onCancel={() => setRequest(null)}
          onSaved={(n) => {
            setRequest(null);
            showToast(`${n} occlusion ${n === 1 ? "card" : "cards"} saved`, 2500);
            refreshDueCounts();
          }}
        />
      </Suspense>
    </ErrorBoundary>
  );
}

/** The Add tile: a picture chosen from disk opens the editor (no source). */
export async function occludeChosenImage(extensions: readonly string[]): Promise<void> {
  const chosen = await dialog.open({
    multiple: false,
    directory: false,
    filters: [{ name: "Image", extensions: [...extensions] }],
  });
  if (typeof chosen !== "string") return;
  const response = await fetchLocal(convertFileSrc(chosen));
  if (!response.ok) throw new Error("Could not load image for occlusion.");
  let blob = await response.blob();
  if (!blob.type.startsWith("image/")) {
    const type = imageTypeForPath(chosen);
    if (!type) throw new Error("Could not load image for occlusion.");
    blob = new Blob([blob], { type });
  }
  const dataUrl = await readAsDataUrl(blob);
  window.dispatchEvent(new CustomEvent(OCCLUDE_EVENT, { detail: { dataUrl, sourceId: null } }));
}
