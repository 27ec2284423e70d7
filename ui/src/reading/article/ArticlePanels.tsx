// The article reader's side and pop-up panels: the contents (a book's
// chapters or the article's headings), the reading-style settings, the auto
// extract options and the layer of YouTube players over the document.

import type { ReaderStyle, ReaderTheme, ReadWidth } from "../frame/readerStyle";
import { parseYoutubeUrl } from "../html/youtubeEmbeds";
import { embeddedYoutubeUrl, STREAM_FRAME_ALLOW, STREAM_FRAME_SANDBOX } from "../time/playerFrame";
import type {
  AutoExtractOptions,
  HeadingRow,
  SectionOptions,
  YoutubeEmbedReport,
} from "./articleReaderRules";
import type { TocRow } from "./bookToc";

export function ContentsPanel(props: {
  name: string;
  tocRows: TocRow[] | null;
  headings: HeadingRow[];
  activeRow: number;
  activeHeading: number;
  onRow: (index: number) => void;
  onHeading: (index: number) => void;
}) {
  const { tocRows, headings } = props;
  const smallest = Math.min(...headings.map((h) => h.level), 6);
  return (
    <nav className="article-contents" aria-label={props.name}>
      <div className="article-contents-head">{props.name}</div>
      <ul>
        {tocRows
          ? tocRows.map((row, i) => (
              <li key={row.key}>
                <button
                  type="button"
                  className={i === props.activeRow ? "active" : undefined}
                  style={{
                    paddingLeft: row.depth * 14 + 8,
                    fontWeight: row.depth === 0 ? 600 : 400,
                  }}
                  disabled={!row.anchor}
                  onClick={() => props.onRow(i)}
                >
                  {row.label}
                </button>
              </li>
            ))
          : headings.map((h) => (
              <li key={h.index}>
                <button
                  type="button"
                  className={h.index === props.activeHeading ? "active" : undefined}
                  style={{ paddingLeft: (h.level - smallest) * 14 + 8 }}
                  onClick={() => props.onHeading(h.index)}
                >
                  {h.text}
                </button>
              </li>
            ))}
      </ul>
    </nav>
  );
}

const WIDTHS: ReadWidth[] = ["narrow", "medium", "wide", "full"];
const THEMES: [ReaderTheme, string][] = [
  ["app", "App"],
  ["dark", "dark"],
  ["sepia", "sepia"],
  ["light", "light"],
];

export function StylePopover(props: {
  style: ReaderStyle;
  onChange: (patch: Partial<Omit<ReaderStyle, "version">>) => void;
  /** "typography" shows only the font size and line spacing. */
  mode?: "reader" | "typography";
  widthLabel?: string;
}) {
  const { style, onChange, mode = "reader", widthLabel = "Width" } = props;
  const spacing = (delta: number) =>
    onChange({
      lineHeight: Math.min(2.2, Math.max(1.3, Math.round((style.lineHeight + delta) * 10) / 10)),
    });
  return (
    <div className="article-popover" role="dialog" aria-label="Reading settings">
      <div className="article-popover-row">
        <span>Font size</span>
        <button
          type="button"
          title="Smaller [-]"
          onClick={() => onChange({ fontSize: Math.max(14, style.fontSize - 1) })}
        >
          A−
        </button>
        <span className="muted small">{style.fontSize}px</span>
        <button
          type="button"
          title="Larger [+]"
          onClick={() => onChange({ fontSize: Math.min(30, style.fontSize + 1) })}
        >
          A+
        </button>
      </div>
      <div className="article-popover-row">
        <span>Line spacing</span>
        <button type="button" title="Tighter line spacing" onClick={() => spacing(-0.1)}>
          −
        </button>
        <span className="muted small">{style.lineHeight.toFixed(1)}</span>
        <button type="button" title="Looser line spacing" onClick={() => spacing(0.1)}>
          +
        </button>
      </div>
      {mode === "reader" ? (
        <>
          <div className="article-popover-row">
            <span>{widthLabel}</span>
            {WIDTHS.map((w) => (
              <button
                key={w}
                type="button"
                aria-pressed={style.readWidth === w}
                onClick={() => onChange({ readWidth: w })}
              >
                {w}
              </button>
            ))}
          </div>
          <div className="article-popover-row">
            <span>Theme</span>
            {THEMES.map(([t, label]) => (
              <button
                key={t}
                type="button"
                aria-pressed={style.theme === t}
                onClick={() => onChange({ theme: t })}
              >
                {label}
              </button>
            ))}
          </div>
        </>
      ) : null}
    </div>
  );
}

/** The options both auto extracts share; the article's image and format choices are its own. */
export type SectionPopoverOptions = SectionOptions &
  Partial<Pick<AutoExtractOptions, "includeImages" | "extractContentFormat">>;

export function AutoExtractPopover<T extends SectionPopoverOptions>(props: {
  options: T;
  chapterCount: number | null;
  onChange: (next: T) => void;
  /** How the root parent choice reads: the article's root or the Markdown root. */
  rootLabel?: string;
}) {
  const { options, onChange, rootLabel = "Root topic (article root)" } = props;
  const set = (patch: Partial<SectionPopoverOptions>) => onChange({ ...options, ...patch });
  const toggleLevel = (level: number) => {
    const has = options.headingLevels.includes(level);
    set({
      headingLevels: has
        ? options.headingLevels.filter((l) => l !== level)
        : [...options.headingLevels, level].sort(),
    });
  };
  return (
    <div className="article-popover" role="dialog" aria-label="Auto extract options">
      <div className="article-popover-row">
        <span>Section boundaries</span>
        {props.chapterCount !== null ? (
          <span className="muted small">
            Sections come from this book's table of contents ({props.chapterCount} entries).
          </span>
        ) : (
          [1, 2, 3, 4, 5, 6].map((level) => (
            <label key={level}>
              <input
                type="checkbox"
                checked={options.headingLevels.includes(level)}
                onChange={() => toggleLevel(level)}
              />
              H{level}
            </label>
          ))
        )}
      </div>
      <label className="article-popover-row">
        <input
          type="checkbox"
          checked={options.skipEmpty}
          onChange={(e) => set({ skipEmpty: e.target.checked })}
        />
        Skip sections with no content
      </label>
      {options.includeImages !== undefined ? (
        <>
          <label className="article-popover-row">
            <input
              type="checkbox"
              checked={options.includeImages}
              onChange={(e) => set({ includeImages: e.target.checked })}
            />
            Include images
          </label>
          <label className="article-popover-row">
            <span>Stored format</span>
            <select
              value={options.extractContentFormat}
              onChange={(e) =>
                set({ extractContentFormat: e.target.value === "markdown" ? "markdown" : "html" })
              }
            >
              <option value="html">HTML (source layout)</option>
              <option value="markdown">Markdown (editable notes)</option>
            </select>
          </label>
        </>
      ) : null}
      <label className="article-popover-row">
        <span>Min content length</span>
        <input
          type="number"
          min={0}
          max={500}
          value={options.minContentLength}
          onChange={(e) =>
            set({
              minContentLength: Math.min(500, Math.max(0, Math.round(Number(e.target.value) || 0))),
            })
          }
        />
        <span className="muted small">chars (0 = off)</span>
      </label>
      <label className="article-popover-row">
        <span>Priority</span>
        <input
          type="range"
          min={0}
          max={100}
          value={Math.round(options.extractPriority * 100)}
          onChange={(e) => set({ extractPriority: Number(e.target.value) / 100 })}
        />
        <span className="muted small">{Math.round(options.extractPriority * 100)}%</span>
      </label>
      <label className="article-popover-row">
        <span>Parent topic</span>
        <select
          value={options.extractParentMode}
          onChange={(e) =>
            set({ extractParentMode: e.target.value === "current" ? "current" : "root" })
          }
        >
          <option value="root">{rootLabel}</option>
          <option value="current">Current extract parent</option>
        </select>
      </label>
    </div>
  );
}

/**
 * Real YouTube players over the document's placeholders, so that they play
 * outside the sandboxed document. Each player is built from the video id
 * the placeholder's address parses to, never from the address itself.
 */
export function YoutubeOverlayLayer(props: {
  embeds: YoutubeEmbedReport[];
  scrollX: number;
  scrollY: number;
}) {
  return (
    <div className="article-youtube-layer" aria-hidden={props.embeds.length === 0}>
      <div style={{ transform: `translate(${-props.scrollX}px, ${-props.scrollY}px)` }}>
        {props.embeds.map((embed) => {
          const ref = parseYoutubeUrl(embed.src);
          if (!ref) return null;
          return (
            <iframe
              key={embed.id}
              className="article-youtube-player"
              title={embed.title || "YouTube video"}
              src={embeddedYoutubeUrl(ref)}
              sandbox={STREAM_FRAME_SANDBOX}
              allow={STREAM_FRAME_ALLOW}
              allowFullScreen
              style={{
                position: "absolute",
                left: embed.left,
                top: embed.top,
                width: embed.width,
                height: embed.height,
              }}
            />
          );
        })}
      </div>
    </div>
  );
}
