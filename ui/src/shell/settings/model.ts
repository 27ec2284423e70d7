// The typed settings object: one field per stored key, each with its default
// and a tolerant parser. Stored text that fails a check becomes the default;
// the empty text (also a missing row) always means the default.

export interface CustomThemeColors {
  bg: string;
  surface: string;
  surface2: string;
  surface3: string;
  border: string;
  text: string;
  textMuted: string;
}

export const defaultCustomThemeColors: Readonly<CustomThemeColors> = Object.freeze({
  bg: "#14110f",
  surface: "#1c1815",
  surface2: "#251f1b",
  surface3: "#2f2823",
  border: "#3a322c",
  text: "#f1eae2",
  textMuted: "#a89d92",
});

type Parse =
  | { kind: "int"; min: number; max: number }
  | { kind: "range"; min: number; max: number }
  | { kind: "oneOf"; values: readonly string[] }
  | { kind: "colour" }
  | { kind: "number" }
  | { kind: "flag" }
  | { kind: "text" }
  | { kind: "weights" }
  | { kind: "palette" };

interface FieldSpec<T> {
  key: string;
  default: T;
  parse: Parse;
}

const int = (key: string, d: number, min: number, max: number): FieldSpec<number> => ({
  key,
  default: d,
  parse: { kind: "int", min, max },
});
const range = (key: string, d: number, min: number, max: number): FieldSpec<number> => ({
  key,
  default: d,
  parse: { kind: "range", min, max },
});
const num = (key: string, d: number): FieldSpec<number> => ({
  key,
  default: d,
  parse: { kind: "number" },
});
const flag = (key: string, d: boolean): FieldSpec<boolean> => ({
  key,
  default: d,
  parse: { kind: "flag" },
});
const colour = (key: string, d: string): FieldSpec<string> => ({
  key,
  default: d,
  parse: { kind: "colour" },
});
const text = (key: string): FieldSpec<string> => ({ key, default: "", parse: { kind: "text" } });
function oneOf<const T extends string>(key: string, values: readonly T[], d: T): FieldSpec<T> {
  return { key, default: d, parse: { kind: "oneOf", values } };
}

const FIELDS = {
  // Appearance (device)
  theme: oneOf("theme", ["dark", "light", "system"], "dark"),
  uiScale: range("ui_scale", 1, 0.5, 2),
  contentFontSize: num("content_font_size", 100),
  accentColor: text("accent_color"),
  customAccentColor: colour("accent_custom_color", "#d98a4f"),
  uiDensity: oneOf("appearance_density", ["compact", "comfortable", "spacious"], "comfortable"),
  cornerStyle: oneOf("appearance_corner_style", ["square", "soft", "round"], "soft"),
  contentFontFamily: oneOf("appearance_content_font", ["serif", "sans", "system"], "serif"),
  contentLineHeight: range("appearance_content_line_height", 1.5, 1.2, 2.4),
  customThemeEnabled: flag("appearance_custom_theme_enabled", false),
  customThemeColors: {
    key: "appearance_custom_theme_colors",
    default: defaultCustomThemeColors as CustomThemeColors,
    parse: { kind: "palette" },
  } satisfies FieldSpec<CustomThemeColors>,
  extractHighlightColor: colour("highlight_extract_color", "#d98a4f"),
  extractHighlightOpacity: range("highlight_extract_opacity", 0.24, 0.05, 0.9),
  clozeHighlightColor: colour("highlight_cloze_color", "#ff4d6d"),
  clozeHighlightOpacity: range("highlight_cloze_opacity", 0.34, 0.05, 0.9),

  // Markdown editor (device)
  markdownEditorDefaultMode: oneOf("markdown_editor_default_mode", ["live", "source"], "live"),
  markdownEditorDefaultDirection: oneOf(
    "markdown_editor_default_direction",
    ["auto", "ltr", "rtl"],
    "auto",
  ),
  markdownEditorFontFamily: oneOf(
    "markdown_editor_font",
    ["content", "serif", "sans", "mono", "system"],
    "content",
  ),
  markdownEditorFontSize: int("markdown_editor_font_size", 100, 80, 180),
  markdownEditorLineHeight: range("markdown_editor_line_height", 1.7, 1.2, 2.4),
  markdownEditorHideSyntax: flag("markdown_editor_hide_syntax", true),
  markdownEditorTokenOpacity: range("markdown_editor_token_opacity", 0.62, 0.15, 1),
  markdownEditorHeadingScale: range("markdown_editor_heading_scale", 1, 0.8, 1.5),
  markdownEditorImagePreview: flag("markdown_editor_image_preview", true),
  markdownEditorImageMaxWidth: int("markdown_editor_image_max_width", 34, 12, 72),
  markdownEditorHeading1Size: int("markdown_editor_h1_size", 160, 75, 220),
  markdownEditorHeading2Size: int("markdown_editor_h2_size", 135, 75, 220),
  markdownEditorHeading3Size: int("markdown_editor_h3_size", 118, 75, 220),
  markdownEditorHeading4Size: int("markdown_editor_h4_size", 105, 75, 220),
  markdownEditorHeading5Size: int("markdown_editor_h5_size", 100, 75, 220),
  markdownEditorHeading6Size: int("markdown_editor_h6_size", 95, 75, 220),
  markdownEditorSyntaxColor: colour("markdown_editor_syntax_color", "#a89d92"),
  markdownEditorBoldColor: colour("markdown_editor_bold_color", "#f1eae2"),
  markdownEditorItalicColor: colour("markdown_editor_italic_color", "#f1eae2"),
  markdownEditorLinkColor: colour("markdown_editor_link_color", "#d98a4f"),
  markdownEditorCodeTextColor: colour("markdown_editor_code_text_color", "#f1eae2"),
  markdownEditorCodeBackgroundColor: colour("markdown_editor_code_background_color", "#2f2823"),
  markdownEditorMathColor: colour("markdown_editor_math_color", "#f1eae2"),
  markdownEditorMathBackgroundColor: colour("markdown_editor_math_background_color", "#251f1b"),
  markdownEditorQuoteColor: colour("markdown_editor_quote_color", "#c7beb4"),
  markdownEditorQuoteBarColor: colour("markdown_editor_quote_bar_color", "#d98a4f"),
  markdownEditorListMarkerColor: colour("markdown_editor_list_marker_color", "#d98a4f"),
  markdownEditorHeading1Color: colour("markdown_editor_h1_color", "#fff6ec"),
  markdownEditorHeading2Color: colour("markdown_editor_h2_color", "#f6eee7"),
  markdownEditorHeading3Color: colour("markdown_editor_h3_color", "#eee3da"),
  markdownEditorHeading4Color: colour("markdown_editor_h4_color", "#e7d9ce"),
  markdownEditorHeading5Color: colour("markdown_editor_h5_color", "#decfc4"),
  markdownEditorHeading6Color: colour("markdown_editor_h6_color", "#d5c5ba"),

  // Study and scheduling
  fsrsRetention: num("fsrs_retention", 0.9),
  fsrsMaxInterval: num("fsrs_max_interval", 36500),
  fsrsEnableFuzz: flag("fsrs_enable_fuzz", true),
  fsrsEnableShortTerm: flag("fsrs_enable_short_term", true),
  fsrsWeights: {
    key: "fsrs_weights",
    default: null,
    parse: { kind: "weights" },
  } satisfies FieldSpec<number[] | null> as FieldSpec<number[] | null>,
  newCardInitialDelayDays: int("fsrs_new_card_initial_delay_days", 1, 0, 30),
  irInitialAFactor: num("ir_initial_a_factor", 1.2),
  irAFactorSpread: num("ir_a_factor_spread", 0.2),
  autoRevealSecs: num("review_auto_reveal_secs", 0),
  dailyItemLimit: num("review_daily_limit", 0),
  dailyNewItemLimit: num("review_daily_new_item_limit", 0),
  dailyTopicLimit: num("review_daily_topic_limit", 0),
  loadBalance: flag("review_load_balance", true),
  randomDispersal: flag("review_random_dispersal", true),
  itemsPerTopic: num("review_items_per_topic", 0),
  breakAfter: num("review_break_after", 0),
  deckMixEnabled: flag("deck_mix_enabled", false),
  showCardStats: flag("review_show_card_stats", false),
  showProgressCounter: flag("review_show_progress", true),
  centerReviewActions: flag("review_center_actions", true),
  dayStartHour: num("review_day_start_hour", 4),
  burySiblings: flag("review_bury_siblings", false),
  leechThreshold: num("review_leech_threshold", 8),
  weakAreaThreshold: num("review_weak_area_threshold", 0.7),
  weakAreaMinReviews: num("review_weak_area_min_reviews", 5),

  // Readers, capture, bridge and backups
  pdfDefaultZoom: num("pdf_default_zoom", 1),
  pdfRememberZoom: flag("pdf_remember_zoom", true),
  pdfDefaultFit: oneOf("pdf_default_fit", ["width", "page"], "width"),
  pdfTextExtractMode: oneOf("pdf_text_extract_mode", ["instant", "confirm"], "instant"),
  pdfExtractPane: oneOf("pdf_extract_pane", ["auto", "side", "bottom"], "auto"),
  pdfExtractScope: oneOf("pdf_extract_scope", ["nearby", "all"], "nearby"),
  pdfExtractPageRadius: int("pdf_extract_page_radius", 12, 0, 50),
  mediaDefaultRate: num("media_default_rate", 1),
  streamDeckEnabled: flag("stream_deck_enabled", false),
  showHandImport: flag("add_show_hand_import", false),
  backupAutoEnabled: flag("backup_auto_enabled", true),
  backupIntervalHours: int("backup_interval_hours", 24, 1, 168),
  backupRetentionCount: int("backup_retention_count", 10, 3, 50),
  backupIncludeMedia: flag("backup_include_media", true),
  externalBackupDir: text("external_backup_dir"),
  externalBackupAuto: flag("external_backup_auto", true),
};

type Fields = typeof FIELDS;
export type SettingField = keyof Fields;
export type AppSettings = { -readonly [F in SettingField]: Fields[F]["default"] };

/** Applies one setting at once and writes it back; what the frame hands its areas and sections. */
export type UpdateSetting = <F extends SettingField>(
  field: F,
  value: AppSettings[F],
) => Promise<void>;

export const SETTING_FIELDS = Object.keys(FIELDS) as SettingField[];

/** Field name -> stored key. */
export const settingKeyMap = Object.fromEntries(SETTING_FIELDS.map((f) => [f, FIELDS[f].key])) as {
  readonly [F in SettingField]: string;
};

export const defaultSettings: Readonly<AppSettings> = Object.freeze(
  Object.fromEntries(SETTING_FIELDS.map((f) => [f, FIELDS[f].default])) as AppSettings,
);

export const pdfSettingKeys = {
  defaultZoom: "pdf_default_zoom",
  rememberZoom: "pdf_remember_zoom",
  fitMode: "pdf_default_fit",
  selectMode: "pdf_select_mode",
  textExtractMode: "pdf_text_extract_mode",
  extractEditorLayout: "pdf_extract_editor_layout",
  extractPane: "pdf_extract_pane",
  extractScope: "pdf_extract_scope",
  extractPageRadius: "pdf_extract_page_radius",
} as const;
export const mediaSettingKeys = { defaultRate: "media_default_rate" } as const;
export const addSettingKeys = { showHandImport: "add_show_hand_import" } as const;

const COLOUR = /^#[0-9a-fA-F]{6}$/;

export function isColour(value: unknown): value is string {
  return typeof value === "string" && COLOUR.test(value);
}

/** A finite number from stored text, or null (so text from elsewhere never becomes NaN). */
function finite(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

const clamp = (n: number, min: number, max: number) => Math.min(max, Math.max(min, n));

function parsePalette(text: string): CustomThemeColors {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ...defaultCustomThemeColors };
  }
  const source =
    parsed && typeof parsed === "object" && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : {};
  const out = { ...defaultCustomThemeColors };
  for (const member of Object.keys(out) as Array<keyof CustomThemeColors>) {
    const value = source[member];
    if (isColour(value)) out[member] = value;
  }
  return out;
}

export function normalizePalette(value: unknown): CustomThemeColors {
  return parsePalette(JSON.stringify(value ?? {}));
}

function parseWeights(text: string): number[] | null {
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as number[]) : null;
  } catch {
    return null;
  }
}

export function parseSettingValue<F extends SettingField>(field: F, text: string): AppSettings[F] {
  const spec = FIELDS[field] as FieldSpec<unknown>;
  const fallback = spec.default as AppSettings[F];
  if (text === "") return fallback;
  const p = spec.parse;
  let value: unknown;
  switch (p.kind) {
    case "int": {
      const n = finite(text);
      value = n === null ? fallback : clamp(Math.trunc(n), p.min, p.max);
      break;
    }
    case "range": {
      const n = finite(text);
      value = n === null ? fallback : clamp(n, p.min, p.max);
      break;
    }
    case "number":
      value = finite(text) ?? fallback;
      break;
    case "oneOf":
      value = p.values.includes(text) ? text : fallback;
      break;
    case "colour":
      value = isColour(text) ? text : fallback;
      break;
    case "flag":
      value = text === "true";
      break;
    case "text":
      value = text;
      break;
    case "weights":
      value = parseWeights(text);
      break;
    case "palette":
      value = parsePalette(text);
      break;
  }
  return value as AppSettings[F];
}

export function serializeSettingValue<F extends SettingField>(
  field: F,
  value: AppSettings[F],
): string {
  const kind = FIELDS[field].parse.kind;
  if (kind === "weights") return value === null || value === undefined ? "" : JSON.stringify(value);
  if (kind === "palette") return JSON.stringify(normalizePalette(value));
  if (kind === "flag") return value ? "true" : "false";
  return value === null || value === undefined ? "" : String(value);
}
