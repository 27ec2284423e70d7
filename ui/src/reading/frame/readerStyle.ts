// The reading style shared by every text reader: font size, line height,
// reading width and colour theme, kept in local storage on this device and
// announced to the other readers when it changes.

import type { CSSProperties } from "react";

export type ReadWidth = "narrow" | "medium" | "wide" | "full";
export type ReaderTheme = "app" | "dark" | "sepia" | "light";

export interface ReaderStyle {
  version: 2;
  fontSize: number;
  lineHeight: number;
  readWidth: ReadWidth;
  theme: ReaderTheme;
}

export const READER_STYLE_KEY = "bw_reader_style";
export const READER_STYLE_CHANGED_EVENT = "quorvale:reader-style-changed";

export const DEFAULT_READER_STYLE: Readonly<ReaderStyle> = Object.freeze({
  version: 2,
  fontSize: 18,
  lineHeight: 1.8,
  readWidth: "medium",
  theme: "app",
});

export const READ_WIDTH_PX: Record<ReadWidth, number | null> = {
  narrow: 620,
  medium: 760,
  wide: 920,
  full: null,
};

const THEMES: readonly ReaderTheme[] = ["app", "dark", "sepia", "light"];

export interface ReaderPalette {
  bg: string;
  fg: string;
  muted: string;
  sel: string;
  surface: string;
  border: string;
  accent: string;
}

export const READER_PALETTES: Record<Exclude<ReaderTheme, "app">, ReaderPalette> = {
  dark: {
    bg: "#14110f",
    fg: "#f1eae2",
    muted: "#a89d92",
    sel: "#d98a4f44",
    surface: "#241d18",
    border: "#3a3028",
    accent: "#e09357",
  },
  sepia: {
    bg: "#f4ecd8",
    fg: "#43382a",
    muted: "#7a6a55",
    sel: "#c8a86855",
    surface: "#eadfc4",
    border: "#d4c29e",
    accent: "#2d9aaa",
  },
  light: {
    bg: "#fbfbf9",
    fg: "#1d1b18",
    muted: "#6b6258",
    sel: "#d98a4f33",
    surface: "#eeece7",
    border: "#d9d5cd",
    accent: "#2a9aaa",
  },
};

const clamp = (n: number, min: number, max: number) => Math.min(max, Math.max(min, n));
const numeric = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** A stored record held to the allowed values; defaults for anything unreadable. */
export function normalizeReaderStyle(value: unknown): ReaderStyle {
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    return { ...DEFAULT_READER_STYLE };
  }
  const v = value as Record<string, unknown>;
  let theme = THEMES.includes(v.theme as ReaderTheme)
    ? (v.theme as ReaderTheme)
    : DEFAULT_READER_STYLE.theme;
  // Before version 2 "dark" was what the app theme now is.
  if (theme === "dark" && v.version !== 2) theme = "app";
  return {
    version: 2,
    fontSize: numeric(v.fontSize) ? clamp(v.fontSize, 14, 30) : DEFAULT_READER_STYLE.fontSize,
    lineHeight: numeric(v.lineHeight)
      ? clamp(v.lineHeight, 1.3, 2.2)
      : DEFAULT_READER_STYLE.lineHeight,
    readWidth:
      typeof v.readWidth === "string" && v.readWidth in READ_WIDTH_PX
        ? (v.readWidth as ReadWidth)
        : DEFAULT_READER_STYLE.readWidth,
    theme,
  };
}

function readStored(storage: Storage | null): unknown {
  try {
    const text = storage?.getItem(READER_STYLE_KEY);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

export function loadReaderStyle(storage: Storage | null = pageStorage()): ReaderStyle {
  return normalizeReaderStyle(readStored(storage));
}

export function sameReaderStyle(a: ReaderStyle, b: ReaderStyle): boolean {
  return (
    a.version === b.version &&
    a.fontSize === b.fontSize &&
    a.lineHeight === b.lineHeight &&
    a.readWidth === b.readWidth &&
    a.theme === b.theme
  );
}

/** Stores the style; the other readers hear of it only when it differs from what was stored. */
export function saveReaderStyle(style: ReaderStyle, storage: Storage | null = pageStorage()): void {
  const next = normalizeReaderStyle({ ...style, version: 2 });
  const stored = readStored(storage);
  if (stored !== null && sameReaderStyle(normalizeReaderStyle(stored), next)) return;
  try {
    storage?.setItem(READER_STYLE_KEY, JSON.stringify(next));
  } catch {
    return;
  }
  if (typeof window !== "undefined" && typeof window.dispatchEvent === "function") {
    window.dispatchEvent(new Event(READER_STYLE_CHANGED_EVENT));
  }
}

const APP_COLOUR_VARIABLES: Array<[keyof ReaderPalette, string, string]> = [
  ["bg", "--surface", "#1c1815"],
  ["fg", "--text", "#f1eae2"],
  ["muted", "--text-muted", "#a89d92"],
  ["surface", "--surface-2", "#251f1b"],
  ["border", "--border", "#3a322c"],
  ["accent", "--accent", "#d98a4f"],
];

/** The app theme's colours as they are applied right now (reader documents cannot see its variables). */
export function appThemeColors(): ReaderPalette {
  const computed =
    typeof document !== "undefined" && typeof getComputedStyle === "function"
      ? getComputedStyle(document.documentElement)
      : null;
  const out = {} as ReaderPalette;
  for (const [field, variable, fallback] of APP_COLOUR_VARIABLES) {
    out[field] = computed?.getPropertyValue(variable).trim() || fallback;
  }
  out.sel = `color-mix(in srgb, ${out.accent} 26%, transparent)`;
  return out;
}

export function readerPalette(style: ReaderStyle): ReaderPalette {
  return style.theme === "app" ? appThemeColors() : READER_PALETTES[style.theme];
}

/** Side padding: at least 1.5rem, else half of what the reading width leaves free. */
function sidePadding(style: ReaderStyle): string {
  const width = READ_WIDTH_PX[style.readWidth];
  return width === null ? "1.5rem" : `max(1.5rem, calc((100% - ${width}px) / 2))`;
}

function padding(style: ReaderStyle): string {
  const side = sidePadding(style);
  return `${style.fontSize * 1.5}px ${side} ${style.fontSize * 3}px ${side}`;
}

const TEXT_ELEMENTS =
  "p, li, span, div, section, article, main, header, footer, aside, nav, td, th, dd, dt, dl, ul, ol, em, strong, b, i, u, small, sub, sup, label, figure, caption";
const CONTAINERS = "div, section, article, main, header, footer, aside, nav, figure, ul, ol, dl";

/** The stylesheet injected into reader documents; every rule wins over the page's own. */
export function readerStyleCss(style: ReaderStyle): string {
  const c = readerPalette(style);
  const rule = (selector: string, body: string) =>
    `${selector} { ${body
      .split(";")
      .map((d) => d.trim())
      .filter(Boolean)
      .map((d) => `${d} !important`)
      .join("; ")}; }`;
  return [
    rule("html, body", `background: ${c.bg}`),
    rule(
      "body",
      `color: ${c.fg}; font-size: ${style.fontSize}px; line-height: ${style.lineHeight}; max-width: none; margin: 0; padding: ${padding(style)}`,
    ),
    rule(TEXT_ELEMENTS, "color: inherit"),
    rule(CONTAINERS, "background: transparent"),
    rule("h1, h2, h3, h4, h5, h6", `color: ${c.fg}`),
    rule("blockquote, figcaption", `color: ${c.muted}`),
    rule("pre, code", `background: ${c.surface}`),
    rule("table, th, td", `border-color: ${c.border}`),
    rule("th", `background: ${c.surface}`),
    rule(
      "input, textarea, select, button",
      `background: ${c.surface}; color: ${c.fg}; border-color: ${c.border}`,
    ),
    rule("a, a:visited", `color: ${c.accent}`),
    rule("::selection", `background: ${c.sel}`),
  ].join("\n");
}

export const READER_SERIF_STACK = '"Iowan Old Style", "Palatino Linotype", Georgia, serif';

/** The same colours and spacing as inline style, for plain text surfaces of the page. */
export function readerSurfaceStyle(style: ReaderStyle): CSSProperties {
  const c = readerPalette(style);
  return {
    background: c.bg,
    color: c.fg,
    fontSize: style.fontSize,
    lineHeight: style.lineHeight,
    fontFamily: READER_SERIF_STACK,
    padding: padding(style),
    "--text-reader-surface": c.surface,
    "--text-reader-border": c.border,
    "--text-reader-accent": c.accent,
    "--text-reader-muted": c.muted,
  } as CSSProperties;
}

export function readerTypography(style: ReaderStyle): { fontSize: number; lineHeight: number } {
  return { fontSize: style.fontSize, lineHeight: style.lineHeight };
}
