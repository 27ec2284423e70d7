// The image reader: a picture with zoom, rectangles drawn on it kept as
// region extracts, OCR of the whole image or a region into a topic, and the
// image or a region sent to the occlusion editor.

import { type PointerEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { OcrControl, OcrDraftPanel } from "../../capture/ai/OcrPanel";
import { useConfirm } from "../../capture/ai/useConfirm";
import { useOcrSession } from "../../capture/ai/useOcrSession";
import {
  OCR_MAX_PIXELS,
  OCR_MAX_SIDE,
  type OcrDraft,
  ocrDraftFrom,
} from "../../capture/ai/workflow";
import { fileOrMediaAssetUrl } from "../../media/mediaStore";
import { failureText } from "../../platform";
import { updateTopicLocator } from "../../storage/locatorIndex";
import { insertTopic, updateTopicText } from "../../storage/repositories/topics";
import type { ReaderProps, ReaderTopic } from "../frame/readerTypes";
import type { OcrProvenance } from "../locators/extractLocators";
import { imageOcrLocator } from "../locators/extractLocators";
import { findOcrTarget, ocrDraftTitle, regionBoxLabel, regionExtracts } from "./imageOcr";
import { rasterizeImageRegion } from "./imageRasterize";
import {
  fractionBoxStyle,
  type ImageRegion,
  imageRegionFromPoints,
  imageRegionLocator,
  parseImageRegionLocator,
  spanRect,
  WHOLE_IMAGE_REGION,
} from "./imageRegion";
import {
  fitZoom,
  initialZoom,
  type Size,
  stepZoom,
  type ZoomState,
  zoomLabel,
} from "./imageSizing";
import "./imageReader.css";

const FLASH_MS = 1800;
export const IMAGE_LOAD_FAILED = "Could not load this image file.";

async function passes(check: () => boolean | Promise<boolean>): Promise<boolean> {
  try {
    return (await check()) === true;
  } catch {
    return false;
  }
}

function useFlash() {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const flash = useCallback((message: string) => {
    if (timer.current) clearTimeout(timer.current);
    setText(message);
    timer.current = setTimeout(() => setText(null), FLASH_MS);
  }, []);
  return { text, flash };
}

interface Drag {
  start: { x: number; y: number };
  end: { x: number; y: number };
}

export function ImageReader(props: ReaderProps) {
  const { source, extracts, structuralPreflight } = props;
  const { text: flashText, flash } = useFlash();
  const { ask, dialog } = useConfirm();
  const ocr = useOcrSession<ImageRegion>({ defaultPresetId: "general", flash, confirm: ask });
  const [url, setUrl] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [natural, setNatural] = useState<Size | null>(null);
  const [viewport, setViewport] = useState<Size>({ width: 800, height: 600 });
  const [zoom, setZoom] = useState<ZoomState | null>(null);
  const [selection, setSelection] = useState<ImageRegion | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [saving, setSaving] = useState(false);
  const scroller = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const pendingDrag = useRef<Drag | null>(null);
  const frameRequest = useRef<number | null>(null);
  const resetOcr = ocr.reset;

  // A new source starts afresh: view, zoom, selection, drafts and any running OCR.
  useEffect(() => {
    resetOcr();
    setUrl(null);
    setNatural(null);
    setZoom(null);
    setSelection(null);
    setDrag(null);
    setLoadError(null);
    if (!source.path) {
      setLoadError("Image file is missing.");
      return;
    }
    let live = true;
    // The natural size comes from a detached image: one styled to fill its
    // frame reports an SVG's drawn size instead of its own.
    const probe = new Image();
    probe.onload = () => {
      if (!live) return;
      if (probe.naturalWidth > 0 && probe.naturalHeight > 0) {
        setNatural({ width: probe.naturalWidth, height: probe.naturalHeight });
      } else setLoadError(IMAGE_LOAD_FAILED);
    };
    probe.onerror = () => live && setLoadError(IMAGE_LOAD_FAILED);
    fileOrMediaAssetUrl(source.path).then(
      (address) => {
        if (!live) return;
        setUrl(address);
        probe.src = address;
      },
      () => live && setLoadError(IMAGE_LOAD_FAILED),
    );
    return () => {
      live = false;
      probe.src = "";
    };
  }, [source.path, resetOcr]);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setViewport({ width: el.clientWidth, height: el.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Fit mode follows every resize.
  useEffect(() => {
    if (!natural) return;
    setZoom((z) =>
      z === null
        ? initialZoom(natural, viewport)
        : z.fit
          ? { fit: true, zoom: fitZoom(natural, viewport) }
          : z,
    );
  }, [natural, viewport]);

  const regions = useMemo(() => regionExtracts(extracts), [extracts]);
  const shown =
    natural && zoom
      ? { width: natural.width * zoom.zoom, height: natural.height * zoom.zoom }
      : null;

  const centreOn = useCallback(
    (region: ImageRegion) => {
      setSelection(region);
      const el = scroller.current;
      if (!el || !shown) return;
      const cx = (region.x + region.w / 2) * shown.width;
      const cy = (region.y + region.h / 2) * shown.height;
      el.scrollTo({ left: cx - el.clientWidth / 2, top: cy - el.clientHeight / 2 });
    },
    [shown],
  );

  const navNonce = props.navTarget?.nonce;
  // biome-ignore lint/correctness/useExhaustiveDependencies: follows each new navigation only
  useEffect(() => {
    const region = parseImageRegionLocator(props.navTarget?.extract.locator);
    if (region) centreOn(region);
  }, [navNonce, natural !== null]);

  // ---- drawing a region

  const pointAt = (event: PointerEvent): { x: number; y: number } => {
    const box = frame.current?.getBoundingClientRect();
    if (!box) return { x: 0, y: 0 };
    return {
      x: Math.min(box.width, Math.max(0, event.clientX - box.left)),
      y: Math.min(box.height, Math.max(0, event.clientY - box.top)),
    };
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !shown) return;
    if ((event.target as HTMLElement).closest(".image-region-box")) return;
    event.preventDefault();
    frame.current?.setPointerCapture(event.pointerId);
    const at = pointAt(event);
    pendingDrag.current = { start: at, end: at };
    setDrag(pendingDrag.current);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = pendingDrag.current;
    if (!current) return;
    pendingDrag.current = { start: current.start, end: pointAt(event) };
    if (frameRequest.current === null) {
      frameRequest.current = requestAnimationFrame(() => {
        frameRequest.current = null;
        setDrag(pendingDrag.current);
      });
    }
  };

  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const current = pendingDrag.current;
    pendingDrag.current = null;
    setDrag(null);
    if (!current || !shown) return;
    const end = pointAt(event);
    const region = imageRegionFromPoints(current.start, end, shown.width, shown.height);
    if (region) setSelection(region);
    else flash("Drag a larger region");
  };

  // ---- actions

  const extract = async () => {
    if (!selection) return;
    if (!(await passes(() => structuralPreflight.topic(props.extractParentId)))) return;
    try {
      const topic = await insertTopic({
        source_id: source.id,
        parent_id: props.extractParentId ?? null,
        title: `Image region ${regions.length + 1}`,
        content: "",
        locator: imageRegionLocator(selection),
      });
      await props.reloadExtracts(topic as ReaderTopic);
      flash("Saved region");
    } catch (error) {
      flash(failureText(error) || "Could not save region");
    }
  };

  const picture =
    (region: ImageRegion, limits: { maxPixels: number; maxSide?: number }) => async () => {
      if (!url || !source.path) return null;
      try {
        return await rasterizeImageRegion({ src: url, sourcePath: source.path, region, ...limits });
      } catch {
        return null;
      }
    };

  const runOcr = (
    mode: "image" | "region",
    region: ImageRegion,
    model?: string,
    stronger = false,
  ) => {
    if (!url || !natural) {
      flash("Could not prepare image");
      return;
    }
    void ocr.start({
      scope: mode,
      model,
      isStrongerRerun: stronger,
      picture: picture(region, { maxPixels: OCR_MAX_PIXELS, maxSide: OCR_MAX_SIDE }),
      makeDraft: (result, run) => {
        const existing = findOcrTarget(extracts, mode, mode === "region" ? region : null);
        return ocrDraftFrom(result, run, {
          mode,
          region: mode === "region" ? region : null,
          existingTopic: existing ? { id: existing.id, title: existing.title } : null,
          title: ocrDraftTitle({
            resultTitle: result.title,
            existingTitle: existing?.title,
            mode,
            sourceTitle: source.title,
            regionNumber: regions.length + 1,
          }),
        });
      },
    });
  };

  const saveOcr = async (draft: OcrDraft<ImageRegion>) => {
    if (!draft.text.trim()) {
      flash("OCR text is empty");
      return;
    }
    setSaving(true);
    try {
      const provenance: OcrProvenance = {
        provider: "openrouter",
        model: draft.model,
        promptPresetId: draft.promptPresetId,
        created: draft.created,
      };
      const locator =
        draft.mode === "region" && draft.region
          ? imageRegionLocator(draft.region, provenance)
          : imageOcrLocator(provenance);
      const target = findOcrTarget(extracts, draft.mode, draft.region) ?? draft.existingTopic;
      if (target) {
        await updateTopicText(target.id, { title: draft.title, content: draft.text });
        await updateTopicLocator(target.id, locator);
        const known = extracts.find((t) => t.id === target.id);
        if (known)
          props.onTopicUpdated({ id: target.id, title: draft.title, content: draft.text, locator });
        await props.reloadExtracts(
          known ? { ...known, title: draft.title, content: draft.text, locator } : undefined,
        );
      } else {
        const parentId =
          draft.mode === "image"
            ? (props.rootTopic?.id ?? null)
            : (props.extractParentId ?? props.rootTopic?.id ?? null);
        if (!(await passes(() => structuralPreflight.topic(parentId)))) return;
        const topic = await insertTopic({
          source_id: source.id,
          parent_id: parentId,
          title: draft.title,
          content: draft.text,
          locator,
        });
        await props.reloadExtracts(topic as ReaderTopic);
      }
      ocr.discardDraft();
      flash("OCR saved");
    } catch (error) {
      flash(failureText(error) || "Could not save OCR");
    } finally {
      setSaving(false);
    }
  };

  const occlude = async (region: ImageRegion) => {
    const dataUrl = await picture(region, { maxPixels: 4_000_000 })();
    if (!dataUrl) {
      flash("Could not prepare image");
      return;
    }
    if (!(await passes(() => structuralPreflight.occlusion()))) return;
    try {
      window.dispatchEvent(
        new CustomEvent("quorvale:occlude", { detail: { dataUrl, sourceId: source.id } }),
      );
    } catch {
      flash("Could not send image to occlusion");
    }
  };

  const boxStyle = fractionBoxStyle;
  const dragRegion =
    drag && shown
      ? spanRect(
          { x: drag.start.x / shown.width, y: drag.start.y / shown.height },
          { x: drag.end.x / shown.width, y: drag.end.y / shown.height },
        )
      : null;

  return (
    <div className="image-reader">
      <div className="image-reader-toolbar">
        <button
          type="button"
          aria-label="Zoom out"
          onClick={() => setZoom((z) => z && stepZoom(z, -1))}
        >
          -
        </button>
        <span className="image-zoom-label" data-testid="image-zoom">
          {zoom ? zoomLabel(zoom) : ""}
        </span>
        <button
          type="button"
          aria-label="Zoom in"
          onClick={() => setZoom((z) => z && stepZoom(z, 1))}
        >
          +
        </button>
        <button
          type="button"
          onClick={() => natural && setZoom({ fit: true, zoom: fitZoom(natural, viewport) })}
        >
          Fit
        </button>
        <span className="image-reader-sep" />
        <button type="button" disabled={!selection} onClick={() => void extract()}>
          Extract
        </button>
        <button
          type="button"
          disabled={!natural || ocr.running}
          onClick={() => runOcr("image", WHOLE_IMAGE_REGION)}
        >
          OCR image
        </button>
        <button
          type="button"
          disabled={!selection || ocr.running}
          onClick={() => selection && runOcr("region", selection)}
        >
          OCR region
        </button>
        <button type="button" disabled={!natural} onClick={() => void occlude(WHOLE_IMAGE_REGION)}>
          Occlude image
        </button>
        <button
          type="button"
          disabled={!selection}
          onClick={() => selection && void occlude(selection)}
        >
          Occlude region
        </button>
        <OcrControl session={ocr} />
      </div>
      {flashText ? (
        <span className="image-reader-flash" role="status">
          {flashText}
        </span>
      ) : null}
      <div className="image-reader-view" ref={scroller}>
        {loadError ? <p className="image-reader-message">{loadError}</p> : null}
        {url && natural && !loadError ? (
          <div
            className="image-reader-frame"
            ref={frame}
            style={shown ? { width: shown.width, height: shown.height } : undefined}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={() => {
              pendingDrag.current = null;
              setDrag(null);
            }}
          >
            <img
              src={url}
              alt={source.title}
              draggable={false}
              onError={() => setLoadError(IMAGE_LOAD_FAILED)}
            />
            {regions.map(({ topic, region }) => (
              <button
                type="button"
                key={topic.id}
                className="image-region-box"
                style={boxStyle(region)}
                title={regionBoxLabel(topic.title)}
                onClick={() => centreOn(region)}
              >
                <span>{regionBoxLabel(topic.title)}</span>
              </button>
            ))}
            {selection ? (
              <div className="image-region-selection" style={boxStyle(selection)} />
            ) : null}
            {dragRegion ? <div className="image-region-band" style={boxStyle(dragRegion)} /> : null}
          </div>
        ) : null}
      </div>
      <OcrDraftPanel
        session={ocr}
        saving={saving}
        onRerun={(model, stronger) => {
          const draft = ocr.state.draft;
          if (draft) runOcr(draft.mode, draft.region ?? WHOLE_IMAGE_REGION, model, stronger);
        }}
        onSave={(draft) => void saveOcr(draft)}
      />
      {dialog}
    </div>
  );
}

export default ImageReader;
