// "Open in Obsidian" on cards and sources that came from a vault: hands the
// note's link to the host, which starts the desktop's handler for it.

import { useState } from "react";
import { openObsidianUri } from "./host";
import { buildObsidianUri, locatorFromSource, parseObsidianLocator } from "./uri";

export function ObsidianOpenButton(props: {
  locator?: string | null;
  source?: { type: string; meta: string | null } | null;
  topic?: { locator: string | null } | null;
  label?: string;
  className?: string;
  title?: string;
  compact?: boolean;
}) {
  const [opening, setOpening] = useState(false);
  const locator =
    parseObsidianLocator(props.locator) ??
    (props.source
      ? (parseObsidianLocator(props.topic?.locator) ?? locatorFromSource(props.source))
      : null);
  if (!locator) return null;
  const label = props.label ?? "Open in Obsidian";
  const title =
    props.title ??
    (locator.heading ? `Open ${locator.heading} in Obsidian` : "Open source note in Obsidian");
  const open = async () => {
    setOpening(true);
    try {
      await openObsidianUri(buildObsidianUri(locator));
    } catch {
      // Nothing to tell: the desktop shows its own message when no handler exists.
    } finally {
      setOpening(false);
    }
  };
  const classes = [
    "obsidian-open-btn",
    props.compact ? "obsidian-open-btn-compact" : "",
    props.className ?? "",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <button
      type="button"
      className={classes}
      title={title}
      aria-label={props.compact ? label : undefined}
      disabled={opening}
      onClick={() => void open()}
    >
      {props.compact ? opening ? "..." : <NoteIcon /> : opening ? "Opening..." : label}
    </button>
  );
}

/** A card's source line link: "Open in Obsidian", with the heading when the card has one. */
export function ObsidianSourceLink({ locator }: { locator: string | null }) {
  const parsed = parseObsidianLocator(locator);
  if (!parsed) return null;
  return (
    <ObsidianOpenButton
      locator={locator}
      label={parsed.heading ? `Open in Obsidian - ${parsed.heading}` : "Open in Obsidian"}
    />
  );
}

function NoteIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M4 1.5h5.5L13 5v9.5H4z" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <path d="M9.5 1.5V5H13M6 8h5M6 10.5h5" fill="none" stroke="currentColor" strokeWidth="1.3" />
    </svg>
  );
}
