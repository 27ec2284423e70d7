// The program's mark: a rounded square with three accent strokes.

export function AppMark({ size = 20 }: { size?: number }) {
  return (
    <svg viewBox="0 0 32 32" width={size} height={size} aria-hidden="true">
      <rect
        x="1"
        y="1"
        width="30"
        height="30"
        rx="6"
        fill="var(--surface-2)"
        stroke="var(--border)"
      />
      <g stroke="var(--accent)" strokeWidth={3} strokeLinecap="round">
        <path d="M8 10H24" />
        <path d="M8 16H20" />
        <path d="M8 22H16" />
      </g>
    </svg>
  );
}
