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
  settings: (
    <>
      <circle cx="12" cy="12" r="3" />
      <path d="M12 3.5v2.5M12 18v2.5M3.5 12H6M18 12h2.5M6 6l1.8 1.8M16.2 16.2 18 18M6 18l1.8-1.8M16.2 7.8 18 6" />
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
