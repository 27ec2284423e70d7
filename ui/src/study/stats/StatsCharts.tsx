// Small SVG charts of the Stats view. Each is an image with a name saying
// what it shows; each bar carries a <title> (its date or bucket and value)
// shown on hover and read aloud. Colours are theme tokens.

export interface Bar {
  label: string;
  value: number;
  /** The text of the bar's <title>; default "<label>: <value>". */
  title?: string;
  /** A theme colour, e.g. "var(--good)". */
  color?: string;
  /** Drawn apart from the rest (the overdue bar). */
  marked?: boolean;
}

const WIDTH = 600;
const HEIGHT = 140;
const LABEL_SPACE = 18;

/** Every n-th bar gets an axis label: 1, 5, 14 or 30 for up to 7, 30, 90 or more bars. */
export function labelEvery(count: number): number {
  if (count <= 7) return 1;
  if (count <= 30) return 5;
  if (count <= 90) return 14;
  return 30;
}

// Axis labels are drawn at 10 units; a character is at most about 6 wide.
const LABEL_CHAR_WIDTH = 6;

/**
 * Where an axis label under a bar centred at `centre` is drawn: centred on
 * the bar, unless that would cut it at an edge of the chart, where it is
 * aligned to that edge instead.
 */
export function axisLabelPlacement(
  centre: number,
  text: string,
): { x: number; anchor: "start" | "middle" | "end" } {
  const half = (text.length * LABEL_CHAR_WIDTH) / 2;
  if (centre - half < 0) return { x: 0, anchor: "start" };
  if (centre + half > WIDTH) return { x: WIDTH, anchor: "end" };
  return { x: centre, anchor: "middle" };
}

/** The largest text width a label may take, for checks of the placement. */
export const axisLabelWidth = (text: string) => text.length * LABEL_CHAR_WIDTH;

function AxisLabel({ centre, text }: { centre: number; text: string }) {
  const { x, anchor } = axisLabelPlacement(centre, text);
  return (
    <text
      x={x}
      y={HEIGHT - 4}
      textAnchor={anchor}
      className="stats-chart-label"
      style={{ fill: "var(--text-muted)", fontSize: 10 }}
    >
      {text}
    </text>
  );
}

export function BarChart(props: {
  name: string;
  bars: readonly Bar[];
  /** The top of the scale; default the largest value. */
  max?: number;
  /** A horizontal line at this value (the target). */
  target?: { value: number; label: string };
  every?: number;
  /** The label under each bar kept short, e.g. "06-14" of "2026-06-14". */
  shortLabel?: (label: string) => string;
}) {
  const { bars } = props;
  const max = Math.max(props.max ?? 0, ...bars.map((b) => b.value), 1e-9);
  const slot = WIDTH / Math.max(1, bars.length);
  const barWidth = Math.max(1, slot * 0.8);
  const plot = HEIGHT - LABEL_SPACE;
  const every = props.every ?? labelEvery(bars.length);
  const short = props.shortLabel ?? ((l: string) => l);
  const y = (v: number) => plot - (plot * v) / max;
  return (
    <svg
      className="stats-chart"
      role="img"
      aria-label={props.name}
      viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
      preserveAspectRatio="none"
    >
      <title>{props.name}</title>
      {bars.map((bar, i) => (
        // biome-ignore lint/suspicious/noArrayIndexKey: bars are a fixed sequence; labels may repeat
        <g key={`${bar.label}-${i}`}>
          <rect
            x={i * slot + (slot - barWidth) / 2}
            y={y(bar.value)}
            width={barWidth}
            height={Math.max(0, plot - y(bar.value))}
            style={{ fill: bar.color ?? (bar.marked ? "var(--danger)" : "var(--accent)") }}
          >
            <title>{bar.title ?? `${bar.label}: ${bar.value.toLocaleString()}`}</title>
          </rect>
          {i % every === 0 ? (
            <AxisLabel centre={i * slot + slot / 2} text={short(bar.label)} />
          ) : null}
        </g>
      ))}
      {props.target ? (
        <line
          x1={0}
          x2={WIDTH}
          y1={y(props.target.value)}
          y2={y(props.target.value)}
          style={{ stroke: "var(--text-muted)", strokeDasharray: "4 3" }}
        >
          <title>{props.target.label}</title>
        </line>
      ) : null}
    </svg>
  );
}

/** One horizontal bar split into parts (card states, answer breakdown). */
export function StackedBar(props: {
  name: string;
  parts: readonly { label: string; value: number; color: string }[];
}) {
  const total = props.parts.reduce((n, p) => n + p.value, 0);
  let x = 0;
  return (
    <svg
      className="stats-stacked"
      role="img"
      aria-label={props.name}
      viewBox="0 0 600 24"
      preserveAspectRatio="none"
    >
      <title>{props.name}</title>
      {props.parts.map((p) => {
        const w = total > 0 ? (600 * p.value) / total : 0;
        const rect = (
          <rect key={p.label} x={x} y={0} width={w} height={24} style={{ fill: p.color }}>
            <title>{`${p.label}: ${p.value.toLocaleString()}`}</title>
          </rect>
        );
        x += w;
        return rect;
      })}
    </svg>
  );
}

/** Green from 85%, amber from 70%, red below. */
export function retentionColor(share: number): string {
  if (share >= 0.85) return "var(--good)";
  if (share >= 0.7) return "var(--warn)";
  return "var(--danger)";
}
