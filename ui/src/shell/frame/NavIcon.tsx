// Line icons of the title bar, the palette and the Settings tiles: a 24 × 24
// drawing in the current text colour, 1.15 times the font size square.

import type { ReactElement } from "react";
import { LineIcon } from "./LineIcon";

export type NavIconName =
  | "review"
  | "queue"
  | "contents"
  | "library"
  | "mastery"
  | "analytics"
  | "add"
  | "decks"
  | "tools"
  | "command"
  | "settings";

const drawings: Record<NavIconName, ReactElement> = {
  review: (
    <>
      <rect x="4" y="5" width="16" height="14" rx="2" />
      <path d="M8 10h8M8 14h5" />
    </>
  ),
  queue: <path d="M5 7h14M5 12h14M5 17h9" />,
  contents: (
    <>
      <path d="M5 5h5v5H5zM5 14h5v5H5z" />
      <path d="M13 7.5h6M13 16.5h6" />
    </>
  ),
  library: <path d="M5 4v16M10 4v16M15 5l4 14" />,
  mastery: (
    <>
      <circle cx="12" cy="12" r="7.5" />
      <circle cx="12" cy="12" r="3" />
    </>
  ),
  analytics: <path d="M5 19V11M10 19V6M15 19v-9M20 19v-5" />,
  add: (
    <>
      <circle cx="12" cy="12" r="8" />
      <path d="M12 8v8M8 12h8" />
    </>
  ),
  decks: (
    <>
      <rect x="4" y="8" width="13" height="11" rx="1.5" />
      <path d="M7 5h12.5v11" />
    </>
  ),
  tools: (
    <path d="M14.5 5.5a4 4 0 0 0-5 5L4.5 15.5a1.8 1.8 0 0 0 2.5 2.5l5-5a4 4 0 0 0 5-5l-2.5 2.5-2-.5-.5-2z" />
  ),
  command: <path d="M9 6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3z" />,
  // A toothed wheel: a ring with rays read as a sun, beside the theme button's ☀.
  settings: (
    <>
      <path d="M10.14 5.05 L10.68 2.59 L13.32 2.59 L13.86 5.05 L15.60 5.76 L17.72 4.41 L19.59 6.28 L18.24 8.40 L18.95 10.14 L21.41 10.68 L21.41 13.32 L18.95 13.86 L18.24 15.60 L19.59 17.72 L17.72 19.59 L15.60 18.24 L13.86 18.95 L13.32 21.41 L10.68 21.41 L10.14 18.95 L8.40 18.24 L6.28 19.59 L4.41 17.72 L5.76 15.60 L5.05 13.86 L2.59 13.32 L2.59 10.68 L5.05 10.14 L5.76 8.40 L4.41 6.28 L6.28 4.41 L8.40 5.76Z" />
      <circle cx="12" cy="12" r="3" />
    </>
  ),
};

export function NavIcon({ name }: { name: NavIconName }) {
  return (
    <LineIcon className="nav-icon" size="1.15em">
      {drawings[name]}
    </LineIcon>
  );
}
