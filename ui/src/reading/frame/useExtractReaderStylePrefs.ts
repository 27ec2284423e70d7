// The reading style as React state for a text reader: starts from storage,
// saves every change, follows changes made by other readers, and recomputes
// the surface colours when the app theme changes under an "app" style.

import { type CSSProperties, useCallback, useEffect, useMemo, useState } from "react";
import {
  loadReaderStyle,
  READER_STYLE_CHANGED_EVENT,
  type ReaderStyle,
  readerSurfaceStyle,
  readerTypography,
  sameReaderStyle,
  saveReaderStyle,
} from "./readerStyle";

/** A counter that moves whenever the root element's `data-theme` or `style` changes. */
export function useThemeVersion(): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    if (typeof MutationObserver === "undefined") return;
    const observer = new MutationObserver(() => setVersion((v) => v + 1));
    observer.observe(document.documentElement, {
      attributes: true,
      attributeFilter: ["data-theme", "style"],
    });
    return () => observer.disconnect();
  }, []);
  return version;
}

export interface ExtractReaderStylePrefs {
  readerStyle: ReaderStyle;
  plainReaderStyle: CSSProperties;
  typographyStyle: { fontSize: number; lineHeight: number };
  patchReaderStyle: (patch: Partial<Omit<ReaderStyle, "version">>) => void;
  /** Moves when the app theme changes: an "app" style's colours are then new. */
  themeVersion: number;
}

export function useExtractReaderStylePrefs(): ExtractReaderStylePrefs {
  const [readerStyle, setReaderStyle] = useState<ReaderStyle>(() => loadReaderStyle());
  const themeVersion = useThemeVersion();

  useEffect(() => {
    saveReaderStyle(readerStyle);
  }, [readerStyle]);

  useEffect(() => {
    const onChanged = () => {
      const stored = loadReaderStyle();
      setReaderStyle((mine) => (sameReaderStyle(mine, stored) ? mine : stored));
    };
    window.addEventListener(READER_STYLE_CHANGED_EVENT, onChanged);
    return () => window.removeEventListener(READER_STYLE_CHANGED_EVENT, onChanged);
  }, []);

  const patchReaderStyle = useCallback((patch: Partial<Omit<ReaderStyle, "version">>) => {
    setReaderStyle((mine) => ({ ...mine, ...patch }));
  }, []);

  // biome-ignore lint/correctness/useExhaustiveDependencies: the app colours are read from the root element; its theme version says when they change
  const plainReaderStyle = useMemo(
    () => readerSurfaceStyle(readerStyle),
    [readerStyle, themeVersion],
  );
  const typographyStyle = useMemo(() => readerTypography(readerStyle), [readerStyle]);

  return { readerStyle, plainReaderStyle, typographyStyle, patchReaderStyle, themeVersion };
}
