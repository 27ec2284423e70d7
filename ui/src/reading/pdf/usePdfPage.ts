// The open document and the one page on show. The document is opened from
// the source's path and destroyed when the path changes or the reader
// closes; a page is rendered into the canvas at the scale the fit asks for,
// its text turned into boxes, and released when another page takes its
// place (only the shown page lives; its neighbours are only fetched ahead).

import { type RefObject, useEffect, useRef, useState } from "react";
import {
  isCancelledRender,
  type PDFDocumentProxy,
  type PDFPageProxy,
  pageTextBoxes,
  pdfErrorText,
} from "./pdfDocument";
import type { TextBox } from "./pdfGeometry";
import { claimOpening } from "./pdfOpenAhead";
import { availableSize, type PdfFit, pageScale } from "./pdfReaderRules";

export interface ShownPage {
  number: number;
  /** CSS pixels of the rendered page. */
  width: number;
  height: number;
  dpr: number;
}

export type DocState =
  | { status: "loading" }
  | { status: "failed"; error: string }
  | {
      status: "ready";
      doc: PDFDocumentProxy;
      pageCount: number;
      /** Why a part of the file could not be read, once that happened. */
      failure: () => string | null;
    };

export function usePdfDocument(path: string | null): DocState {
  const [state, setState] = useState<DocState>({ status: "loading" });
  useEffect(() => {
    if (!path) return;
    setState({ status: "loading" });
    // Usually opened already, while the frame read the source's topics.
    const claim = claimOpening(path);
    const opened = claim.value;
    let live = true;
    opened.promise.then(
      (doc) => {
        if (live) {
          setState({ status: "ready", doc, pageCount: doc.numPages, failure: opened.failure });
        }
      },
      (error: unknown) => {
        if (live) setState({ status: "failed", error: pdfErrorText(error) });
      },
    );
    return () => {
      live = false;
      opened.destroy();
      claim.release();
    };
  }, [path]);
  return state;
}

const RESIZE_SETTLE_MS = 150;
const PREFETCH_MS = 200;

/** The container's inner size, updated once a resize has settled for 150 ms. */
export function useSettledSize(container: RefObject<HTMLElement | null>) {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const measure = () => {
      const style = getComputedStyle(el);
      const padX = Number.parseFloat(style.paddingLeft) + Number.parseFloat(style.paddingRight);
      const padY = Number.parseFloat(style.paddingTop) + Number.parseFloat(style.paddingBottom);
      const width = el.clientWidth - padX;
      const height = el.clientHeight - padY;
      // The same size again must not render the page again.
      setSize((now) => (now.width === width && now.height === height ? now : { width, height }));
    };
    measure();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const observer = new ResizeObserver(() => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(measure, RESIZE_SETTLE_MS);
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      if (timer) clearTimeout(timer);
    };
  }, [container]);
  return size;
}

export function useRenderedPage(args: {
  doc: PDFDocumentProxy | null;
  failure?: () => string | null;
  pageNumber: number;
  fit: PdfFit;
  zoom: number;
  room: { width: number; height: number };
  canvas: RefObject<HTMLCanvasElement | null>;
}) {
  const { doc, pageNumber, fit, zoom, room, canvas, failure } = args;
  const [shown, setShown] = useState<ShownPage | null>(null);
  /** The shown page's text boxes: empty until its text is read, after the picture shows. */
  const [boxes, setBoxes] = useState<TextBox[]>([]);
  const [rendering, setRendering] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const pageRef = useRef<PDFPageProxy | null>(null);
  /** The canvas drawn into, whose pixels go when the reader closes. */
  const drawnInto = useRef<HTMLCanvasElement | null>(null);

  useEffect(() => {
    if (!doc || room.width <= 0) return;
    let live = true;
    let task: { cancel: () => void } | null = null;
    setRendering(true);
    (async () => {
      try {
        const page = await doc.getPage(pageNumber);
        if (!live) return;
        if (pageRef.current && pageRef.current !== page) pageRef.current.cleanup();
        pageRef.current = page;
        const base = page.getViewport({ scale: 1 });
        const fitted = availableSize(room, {
          width: window.innerWidth,
          height: window.innerHeight,
        });
        const scale = pageScale(fit, zoom, fitted, base);
        const viewport = page.getViewport({ scale });
        const el = canvas.current;
        const ctx = el?.getContext("2d");
        if (!el || !ctx) {
          setError("Canvas rendering context unavailable (GPU memory exhausted?).");
          return;
        }
        drawnInto.current = el;
        const dpr = window.devicePixelRatio || 1;
        // Setting a canvas's size, even to the one it has, allocates its pixels
        // anew; pdf.js paints the whole page white before drawing anyway.
        const width = Math.max(1, Math.floor(viewport.width * dpr));
        const height = Math.max(1, Math.floor(viewport.height * dpr));
        if (el.width !== width || el.height !== height) {
          el.width = width;
          el.height = height;
        }
        el.style.width = `${viewport.width}px`;
        el.style.height = `${viewport.height}px`;
        const render = page.render({
          canvas: null,
          canvasContext: ctx,
          viewport,
          transform: dpr === 1 ? undefined : [dpr, 0, 0, dpr, 0, 0],
        });
        task = render;
        await render.promise;
        if (!live) return;
        setError(null);
        // The picture shows first; the text (for selections) follows it.
        setBoxes([]);
        setShown({ number: pageNumber, width: viewport.width, height: viewport.height, dpr });
        setRendering(false);
        const read = await pageTextBoxes(page, scale);
        if (live) setBoxes(read);
      } catch (e) {
        if (!live || isCancelledRender(e)) return;
        setError(`Failed to render page ${pageNumber}: ${failure?.() ?? pdfErrorText(e)}`);
      } finally {
        if (live) setRendering(false);
      }
    })();
    return () => {
      live = false;
      task?.cancel();
    };
  }, [doc, pageNumber, fit, zoom, room, canvas, failure]);

  // The neighbours are fetched ahead (their bytes and structure, not drawn).
  useEffect(() => {
    if (!doc) return;
    const timer = setTimeout(() => {
      for (const n of [pageNumber - 1, pageNumber + 1]) {
        if (n >= 1 && n <= doc.numPages) {
          doc.getPage(n).catch(() => undefined);
        }
      }
    }, PREFETCH_MS);
    return () => clearTimeout(timer);
  }, [doc, pageNumber]);

  // The page left behind is released with the reader, and the canvas's
  // pixels at once rather than whenever the element is collected.
  useEffect(
    () => () => {
      pageRef.current?.cleanup();
      pageRef.current = null;
      const el = drawnInto.current;
      if (el) {
        el.width = 0;
        el.height = 0;
      }
    },
    [],
  );

  return { shown, boxes, rendering, error };
}
