// A small line drawing in the current text colour: a 24 × 24 view box with
// round caps and joins, used by the title bar, the palette and Settings.

import type { ReactNode } from "react";

export function LineIcon(props: { className: string; size: string; children: ReactNode }) {
  return (
    <span className={props.className}>
      <svg
        aria-hidden="true"
        viewBox="0 0 24 24"
        width={props.size}
        height={props.size}
        fill="none"
        stroke="currentColor"
        strokeWidth={1.7}
        strokeLinecap="round"
        strokeLinejoin="round"
      >
        {props.children}
      </svg>
    </span>
  );
}
