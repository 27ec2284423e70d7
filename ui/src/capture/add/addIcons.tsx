// The Add area's tile icons: one line drawing per kind of material. A name
// without its own drawing (a reader added later) shows the article icon.

import type { ReactElement } from "react";
import { LineIcon } from "../../shell/frame/LineIcon";

const article = (
  <>
    <path d="M6 3h9l3 3v15H6z" />
    <path d="M9 9h6M9 13h6M9 17h4" />
  </>
);

const drawings: Record<string, ReactElement> = {
  article,
  video: (
    <>
      <rect x="3" y="6" width="13" height="12" rx="2" />
      <path d="M16 10l5-3v10l-5-3" />
    </>
  ),
  pdf: (
    <>
      <path d="M6 3h9l3 3v15H6z" />
      <path d="M9 16v-4h1.5a1.5 1.5 0 0 1 0 3H9M14 12v4" />
    </>
  ),
  audio: (
    <>
      <path d="M9 17V5l10-2v12" />
      <circle cx="6.5" cy="17" r="2.5" />
      <circle cx="16.5" cy="15" r="2.5" />
    </>
  ),
  markdown: (
    <>
      <rect x="3" y="6" width="18" height="12" rx="2" />
      <path d="M6 15V9l2.5 3L11 9v6M16 9v6M14 13l2 2 2-2" />
    </>
  ),
  obsidian: <path d="M12 2l6 5-2 12-4 3-4-3-2-12z M12 2v20" />,
  book: (
    <>
      <path d="M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2z" />
      <path d="M4 21V5M19 19v2H6" />
    </>
  ),
  stream: (
    <>
      <rect x="2" y="5" width="20" height="14" rx="4" />
      <path d="M10 9l5 3-5 3z" />
    </>
  ),
  hand: (
    <>
      <path d="M4 20l4-1 11-11-3-3L5 16z" />
      <path d="M14 7l3 3" />
    </>
  ),
  card: (
    <>
      <rect x="3" y="5" width="18" height="14" rx="2" />
      <path d="M3 10h18M12 14v2" />
    </>
  ),
  occlusion: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <rect x="7" y="9" width="7" height="4" fill="currentColor" />
    </>
  ),
  image: (
    <>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <circle cx="9" cy="10" r="2" />
      <path d="M21 16l-5-5-9 9" />
    </>
  ),
  folder: <path d="M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z" />,
  files: (
    <>
      <path d="M8 3h8l3 3v12H8z" />
      <path d="M5 6v15h11" />
    </>
  ),
  anki: (
    <>
      <rect x="4" y="3" width="12" height="16" rx="2" />
      <path d="M8 21h10a2 2 0 0 0 2-2V7" />
    </>
  ),
};

export function AddIcon({ name }: { name: string }) {
  return (
    <LineIcon className="add-icon" size="1.4em">
      {drawings[name] ?? article}
    </LineIcon>
  );
}
