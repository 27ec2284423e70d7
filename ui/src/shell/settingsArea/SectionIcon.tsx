// Small line icons of the Settings tiles, one per section; an unknown name
// falls back to the appearance icon.

import type { ReactElement } from "react";
import { LineIcon } from "../frame/LineIcon";

const drawings: Record<string, ReactElement> = {
  appearance: (
    <>
      <circle cx="12" cy="12" r="8" />
      <path d="M12 4a8 8 0 0 0 0 16z" fill="currentColor" />
    </>
  ),
  markdown: <path d="M4 17V7l4 5 4-5v10M16 8v8M13.5 13.5 16 16l2.5-2.5" />,
  shortcuts: (
    <>
      <rect x="3" y="6" width="18" height="12" rx="2" />
      <path d="M7 10h.01M11 10h.01M15 10h.01M8 14h8" />
    </>
  ),
  ai: (
    <path d="M12 3l2 5 5 2-5 2-2 5-2-5-5-2 5-2zM18 15l1 2.5 2.5 1-2.5 1L18 22l-1-2.5-2.5-1 2.5-1z" />
  ),
  pdf: (
    <>
      <path d="M6 3h8l4 4v14H6z" />
      <path d="M14 3v4h4M9 13h6M9 17h4" />
    </>
  ),
  fsrs: <path d="M4 18c3-8 6-12 8-12s5 4 8 12M4 18h16" />,
  review: (
    <>
      <rect x="4" y="5" width="16" height="14" rx="2" />
      <path d="M8 12l3 3 5-6" />
    </>
  ),
  balance: <path d="M12 4v16M5 8h14M5 8l-2 6h4zM19 8l-2 6h4zM8 20h8" />,
  leak: <path d="M12 3c3 4 6 7 6 11a6 6 0 0 1-12 0c0-4 3-7 6-11z" />,
  incremental: <path d="M4 18l5-5 4 3 7-9M15 7h5v5" />,
  obsidian: <path d="M12 3l6 5-2 11-8 2-3-8z" />,
  video: (
    <>
      <rect x="3" y="6" width="13" height="12" rx="2" />
      <path d="M16 10l5-3v10l-5-3" />
    </>
  ),
  backup: (
    <>
      <path d="M4 7h16v12H4zM4 7l2-3h12l2 3" />
      <path d="M12 10v6M9.5 13.5 12 16l2.5-2.5" />
    </>
  ),
  transfer: <path d="M5 8h12l-3-3M19 16H7l3 3" />,
  updates: <path d="M20 12a8 8 0 1 1-2.3-5.6M20 4v4h-4" />,
  danger: <path d="M12 4l9 16H3zM12 10v4M12 17h.01" />,
};

export function SectionIcon({ name }: { name: string }) {
  return (
    <LineIcon className="icon" size="1.4em">
      {drawings[name] ?? drawings.appearance}
    </LineIcon>
  );
}
