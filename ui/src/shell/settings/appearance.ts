// Turns the appearance fields of the settings into the document's theme
// attribute and style variables, which the stylesheet reads.

import { type AppSettings, defaultSettings, isColour, normalizePalette } from "./model";

/** The part of a document element this module touches. */
export interface StyleRoot {
  setAttribute(name: string, value: string): void;
  style: {
    setProperty(name: string, value: string): void;
    removeProperty(name: string): string;
  };
}

export const accentPalettes = [
  { name: "Amber", dark: "#d98a4f", light: "#bf6f33" },
  { name: "Sky", dark: "#5a9fd4", light: "#2d7db3" },
  { name: "Sage", dark: "#6db87e", light: "#4a9a5e" },
  { name: "Violet", dark: "#a078d4", light: "#7a52b8" },
  { name: "Rose", dark: "#d47878", light: "#b85252" },
  { name: "Teal", dark: "#5ab8c0", light: "#3a9aa0" },
] as const;
export const customAccentName = "Custom";

const SYSTEM_FONT_STACK = 'system-ui, "Segoe UI", Roboto, Helvetica, Arial, sans-serif';
const MONO_FONT_STACK = 'var(--font-mono, "Cascadia Mono", Consolas, monospace)';

export function prefersDarkScheme(): boolean {
  return (
    typeof window !== "undefined" &&
    typeof window.matchMedia === "function" &&
    window.matchMedia("(prefers-color-scheme: dark)").matches
  );
}

export function resolveTheme(theme: string, prefersDark: boolean): "dark" | "light" {
  if (theme === "system") return prefersDark ? "dark" : "light";
  return theme === "light" ? "light" : "dark";
}

function channels(hex: string): [number, number, number] {
  return [1, 3, 5].map((i) => Number.parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

const hex2 = (n: number) =>
  Math.min(255, Math.max(0, Math.round(n)))
    .toString(16)
    .padStart(2, "0");

function mix(colour: string, toward: string, share: number): string {
  const a = channels(colour);
  const b = channels(toward);
  return `#${a.map((c, i) => hex2(c * (1 - share) + (b[i] as number) * share)).join("")}`;
}

function luminance(colour: string): number {
  const [r, g, b] = channels(colour).map((c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

const alphaText = (a: number) => String(Number(a.toFixed(3)));

function rgba(colour: string, alpha: number): string {
  const [r, g, b] = channels(colour);
  return `rgba(${r}, ${g}, ${b}, ${alphaText(alpha)})`;
}

function validOr(value: unknown, fallback: string): string {
  return isColour(value) ? value : fallback;
}

function heldNumber(value: unknown, min: number, max: number, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value)
    ? Math.min(max, Math.max(min, value))
    : fallback;
}

/** The ten highlight variables: five for extracts, five for clozes. */
export function highlightVariables(settings: AppSettings): Record<string, string> {
  const out: Record<string, string> = {};
  const kinds = [
    ["extract", settings.extractHighlightColor, settings.extractHighlightOpacity],
    ["cloze", settings.clozeHighlightColor, settings.clozeHighlightOpacity],
  ] as const;
  for (const [kind, colourValue, opacity] of kinds) {
    const field = kind === "extract" ? "extractHighlight" : "clozeHighlight";
    const colour = validOr(colourValue, defaultSettings[`${field}Color`]);
    const n = heldNumber(opacity, 0.05, 0.9, defaultSettings[`${field}Opacity`]);
    const strong = Math.min(0.95, n * 1.75);
    out[`--${kind}-highlight-color`] = colour;
    out[`--${kind}-highlight-bg`] = rgba(colour, n);
    out[`--${kind}-highlight-bg-strong`] = rgba(colour, strong);
    out[`--${kind}-highlight-border`] = rgba(colour, Math.min(1, n + 0.18));
    out[`--${kind}-highlight-border-strong`] = rgba(colour, Math.min(1, n + 0.36));
  }
  return out;
}

/** The accent variables for a colour; an invalid colour takes the theme's default amber. */
export function accentVariables(colour: string, theme: "dark" | "light"): Record<string, string> {
  const c = isColour(colour) ? colour : theme === "dark" ? "#d98a4f" : "#bf6f33";
  return {
    "--accent": c,
    "--accent-hover": mix(c, theme === "dark" ? "#fffdfa" : "#1a1410", 0.12),
    "--accent-contrast": luminance(c) > 0.42 ? "#1a1410" : "#fffdfa",
  };
}

const DENSITY: Record<string, number> = { compact: 0.86, comfortable: 1, spacious: 1.16 };
const CORNERS: Record<string, [string, string]> = {
  square: ["0.12rem", "0.18rem"],
  soft: ["0.4rem", "0.7rem"],
  round: ["0.8rem", "1.05rem"],
};
const SPACING: Array<[string, number]> = [
  ["--sp-1", 0.25],
  ["--sp-2", 0.5],
  ["--sp-3", 0.75],
  ["--sp-4", 1],
  ["--sp-5", 1.5],
  ["--sp-6", 2],
  ["--sp-8", 3],
];
const CONTENT_FONTS: Record<string, string> = {
  serif: "var(--font-serif)",
  sans: "var(--font-sans)",
  system: SYSTEM_FONT_STACK,
};
const EDITOR_FONTS: Record<string, string> = {
  content: "var(--content-font-family)",
  serif: "var(--font-serif)",
  sans: "var(--font-sans)",
  mono: MONO_FONT_STACK,
  system: SYSTEM_FONT_STACK,
};
const PALETTE_VARIABLES: Array<[keyof AppSettings["customThemeColors"], string]> = [
  ["bg", "--bg"],
  ["surface", "--surface"],
  ["surface2", "--surface-2"],
  ["surface3", "--surface-3"],
  ["border", "--border"],
  ["text", "--text"],
  ["textMuted", "--text-muted"],
];
const EDITOR_COLOURS: Array<[keyof AppSettings, string]> = [
  ["markdownEditorSyntaxColor", "syntax-color"],
  ["markdownEditorBoldColor", "bold-color"],
  ["markdownEditorItalicColor", "italic-color"],
  ["markdownEditorLinkColor", "link-color"],
  ["markdownEditorCodeTextColor", "code-color"],
  ["markdownEditorCodeBackgroundColor", "code-bg"],
  ["markdownEditorMathColor", "math-color"],
  ["markdownEditorMathBackgroundColor", "math-bg"],
  ["markdownEditorQuoteColor", "quote-color"],
  ["markdownEditorQuoteBarColor", "quote-bar-color"],
  ["markdownEditorListMarkerColor", "list-marker-color"],
  ["markdownEditorHeading1Color", "heading-1-color"],
  ["markdownEditorHeading2Color", "heading-2-color"],
  ["markdownEditorHeading3Color", "heading-3-color"],
  ["markdownEditorHeading4Color", "heading-4-color"],
  ["markdownEditorHeading5Color", "heading-5-color"],
  ["markdownEditorHeading6Color", "heading-6-color"],
];
const HEADING_SIZES = [1, 2, 3, 4, 5, 6] as const;

export function applyAppearance(
  root: StyleRoot,
  settings: AppSettings,
  prefersDark = prefersDarkScheme(),
): void {
  const set = (name: string, value: string | number) => root.style.setProperty(name, String(value));
  const setAll = (vars: Record<string, string>) => {
    for (const [name, value] of Object.entries(vars)) set(name, value);
  };
  const theme = resolveTheme(settings.theme, prefersDark);
  root.setAttribute("data-theme", theme);

  set("--ui-scale", settings.uiScale);
  set("--content-fs-scale", settings.contentFontSize / 100);

  const r = DENSITY[settings.uiDensity] ?? 1;
  set("--density-scale", r);
  for (const [name, factor] of SPACING) set(name, `${Number((factor * r).toFixed(4))}rem`);

  const [radius, radiusLg] = CORNERS[settings.cornerStyle] ?? (CORNERS.soft as [string, string]);
  set("--radius", radius);
  set("--radius-lg", radiusLg);

  set("--content-font-family", CONTENT_FONTS[settings.contentFontFamily] ?? "var(--font-serif)");
  set("--content-lh", settings.contentLineHeight);

  root.setAttribute("data-markdown-editor-mode", settings.markdownEditorDefaultMode);
  root.setAttribute("data-markdown-editor-direction", settings.markdownEditorDefaultDirection);
  root.setAttribute(
    "data-markdown-editor-hide-syntax",
    settings.markdownEditorHideSyntax ? "true" : "false",
  );
  set(
    "--markdown-editor-font-family",
    EDITOR_FONTS[settings.markdownEditorFontFamily] ?? "var(--content-font-family)",
  );
  set("--markdown-editor-fs-scale", settings.markdownEditorFontSize / 100);
  set("--markdown-editor-lh", settings.markdownEditorLineHeight);
  set("--markdown-editor-token-opacity", settings.markdownEditorTokenOpacity);
  set("--markdown-editor-heading-scale", settings.markdownEditorHeadingScale);
  for (const n of HEADING_SIZES) {
    const field = `markdownEditorHeading${n}Size` as const;
    const size = heldNumber(settings[field], 75, 220, defaultSettings[field]);
    set(`--markdown-editor-heading-${n}-size`, `${size / 100}em`);
  }
  set("--markdown-editor-image-display", settings.markdownEditorImagePreview ? "block" : "none");
  set("--markdown-editor-image-max-width", `${settings.markdownEditorImageMaxWidth}rem`);
  for (const [field, suffix] of EDITOR_COLOURS) {
    set(`--markdown-editor-${suffix}`, validOr(settings[field], defaultSettings[field] as string));
  }

  if (settings.customThemeEnabled) {
    const palette = normalizePalette(settings.customThemeColors);
    for (const [member, name] of PALETTE_VARIABLES) set(name, palette[member]);
    set("--text-faint", "color-mix(in srgb, var(--text-muted) 62%, var(--bg))");
    set("--shadow", "0 6px 24px color-mix(in srgb, var(--bg) 55%, transparent)");
  } else {
    for (const [, name] of PALETTE_VARIABLES) root.style.removeProperty(name);
    root.style.removeProperty("--text-faint");
    root.style.removeProperty("--shadow");
  }

  const accent = settings.accentColor;
  if (accent === customAccentName) {
    setAll(accentVariables(settings.customAccentColor, theme));
  } else if (accent === "") {
    for (const name of ["--accent", "--accent-hover", "--accent-contrast"]) {
      root.style.removeProperty(name);
    }
  } else {
    const palette = accentPalettes.find((p) => p.name === accent);
    if (palette) setAll(accentVariables(palette[theme], theme));
  }

  setAll(highlightVariables(settings));
}
