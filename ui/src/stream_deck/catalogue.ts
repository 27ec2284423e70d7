// The 33 permanent semantic commands a Stream Deck button can name. Ids never
// change, whatever happens to keyboard shortcuts. The ids themselves live in
// semantic-command-ids.json, which the host reads too; this table adds what
// the page and the plug-in show for each.

import ids from "./semantic-command-ids.json";

export const STREAM_DECK_PROTOCOL_VERSION = 1;
export const streamDeckCommandEvent = "quorvale://stream-deck-command";
export const streamDeckStatusEvent = "quorvale://stream-deck-status";

export type SemanticCategory = "Navigation" | "Review" | "Media" | "Reader Tools";

/** What the plug-in's side and the settings list show for a command. */
interface DescriptorFields {
  label: string;
  shortTitle: string;
  category: SemanticCategory;
  allowedContexts: readonly string[];
  mutatesData: boolean;
  mayRepeatRapidly: boolean;
  icon: string;
}

interface Details extends DescriptorFields {
  requires: string;
  activeState: string | null;
}

const MEDIA = ["audio", "video", "stream"];
const DOCUMENTS = ["pdf", "article", "markdown"];
const READERS = [...MEDIA, ...DOCUMENTS, "hand"];
const CARD = ["review-card-hidden", "review-card-revealed"];
const MEDIA_READER = "Active audio, video, or stream reader";

function entry(
  label: string,
  shortTitle: string,
  category: SemanticCategory,
  allowedContexts: readonly string[],
  flags: "" | "M" | "R",
  icon: string,
  requires: string,
  activeState: string | null = null,
): Details {
  return {
    label,
    shortTitle,
    category,
    allowedContexts,
    mutatesData: flags === "M",
    mayRepeatRapidly: flags === "R",
    icon,
    requires,
    activeState,
  };
}

const nav = (label: string, title: string, icon: string, requires: string, active: string | null) =>
  entry(label, title, "Navigation", ["global"], "", icon, requires, active);
const grade = (name: string) =>
  entry(
    `Grade ${name}`,
    name,
    "Review",
    ["review-card-revealed"],
    "M",
    name.toLowerCase(),
    "Revealed card in genuine review",
  );
const media = (label: string, title: string, icon: string) =>
  entry(label, title, "Media", MEDIA, "R", icon, MEDIA_READER);

const DETAILS = {
  "global.openQuorvale": nav("Open Quorvale", "Quorvale", "quorvale", "Quorvale installed", null),
  "global.openStudy": nav("Start or resume Study", "Study", "study", "Quorvale connected", "study"),
  "global.openContents": nav(
    "Open Contents",
    "Contents",
    "contents",
    "Quorvale connected",
    "contents",
  ),
  "global.openAdd": nav("Open Add", "Add", "add", "Quorvale connected", "add"),
  "global.openTools": nav("Open Tools", "Tools", "tools", "Quorvale connected", "tools"),
  "global.openSettings": nav(
    "Open Settings",
    "Settings",
    "settings",
    "Quorvale connected",
    "settings",
  ),
  "review.reveal": entry(
    "Reveal answer",
    "Reveal",
    "Review",
    ["review-card-hidden"],
    "",
    "reveal",
    "Unrevealed card in genuine review",
    "revealed",
  ),
  "review.gradeAgain": grade("Again"),
  "review.gradeHard": grade("Hard"),
  "review.gradeGood": grade("Good"),
  "review.gradeEasy": grade("Easy"),
  "review.nextRepetition": entry(
    "Schedule next repetition",
    "Next",
    "Review",
    ["study-topic"],
    "M",
    "next",
    "Active Study topic",
  ),
  "review.skip": entry(
    "Skip current topic",
    "Skip",
    "Review",
    ["study-topic"],
    "M",
    "skip",
    "Active Study topic",
  ),
  "review.bury": entry(
    "Bury current card",
    "Bury",
    "Review",
    CARD,
    "M",
    "bury",
    "Card in genuine review",
  ),
  "review.priority": entry(
    "Open topic priority",
    "Priority",
    "Review",
    ["study-topic"],
    "",
    "priority",
    "Active Study topic",
  ),
  "review.edit": entry(
    "Edit current card",
    "Edit",
    "Review",
    CARD,
    "",
    "edit",
    "Editable card in genuine review",
  ),
  "review.undo": entry(
    "Undo last review action",
    "Undo",
    "Review",
    ["study", "study-topic", ...CARD],
    "M",
    "undo",
    "Undoable Study outcome",
  ),
  "reader.playPause": entry(
    "Play or pause active media",
    "Play/Pause",
    "Media",
    MEDIA,
    "",
    "play-pause",
    MEDIA_READER,
    "playing",
  ),
  "reader.back": media("Seek backward", "Back", "back"),
  "reader.forward": media("Seek forward", "Forward", "forward"),
  "reader.slower": media("Decrease playback speed", "Slower", "slower"),
  "reader.faster": media("Increase playback speed", "Faster", "faster"),
  "reader.extract": entry(
    "Extract or toggle media range",
    "Extract",
    "Reader Tools",
    READERS,
    "M",
    "extract",
    "Active reader with extractable content",
    "range-open",
  ),
  "reader.rangeStart": entry(
    "Mark media range start",
    "Range Start",
    "Reader Tools",
    MEDIA,
    "",
    "range-start",
    MEDIA_READER,
    "range-open",
  ),
  "reader.rangeEnd": entry(
    "Close and save media range",
    "Range End",
    "Reader Tools",
    MEDIA,
    "M",
    "range-end",
    "Open range in active media reader",
  ),
  "reader.newCard": entry(
    "Create card from active reader",
    "New Card",
    "Reader Tools",
    READERS,
    "",
    "new-card",
    "Active reader",
  ),
  "reader.togglePanel": entry(
    "Toggle reader side panel",
    "Toggle Panel",
    "Reader Tools",
    ["reader"],
    "",
    "panel",
    "Active reader with a side panel",
    "panel-open",
  ),
  "reader.bookmark": entry(
    "Bookmark current reader position",
    "Bookmark",
    "Reader Tools",
    DOCUMENTS,
    "M",
    "bookmark",
    "Active PDF, article, or markdown reader",
  ),
  "reader.setEndpoint": entry(
    "Set reading endpoint",
    "Set Endpoint",
    "Reader Tools",
    [...MEDIA, ...DOCUMENTS],
    "M",
    "set-endpoint",
    "Active reader with position tracking",
  ),
  "reader.goEndpoint": entry(
    "Go to reading endpoint",
    "Go Endpoint",
    "Reader Tools",
    [...MEDIA, ...DOCUMENTS],
    "",
    "go-endpoint",
    "Saved endpoint in active reader",
  ),
  "reader.previousPage": entry(
    "Previous PDF page",
    "Previous Page",
    "Reader Tools",
    ["pdf"],
    "R",
    "previous-page",
    "Active PDF reader above page 1",
  ),
  "reader.nextPage": entry(
    "Next PDF page",
    "Next Page",
    "Reader Tools",
    ["pdf"],
    "R",
    "next-page",
    "Active PDF reader before final page",
  ),
  "reader.fitPage": entry(
    "Toggle PDF fit mode",
    "Fit Page",
    "Reader Tools",
    ["pdf"],
    "",
    "fit-page",
    "Active PDF reader",
    "fit-page",
  ),
} satisfies Record<string, Details>;

export type SemanticCommandId = keyof typeof DETAILS;

export interface SemanticCommandDescriptor extends DescriptorFields {
  id: SemanticCommandId;
  protocolVersion: number;
  availability: { requires: string; activeState: string | null };
}

function isKnownId(id: string): id is SemanticCommandId {
  return Object.hasOwn(DETAILS, id);
}

/** In catalogue order, the order of statuses and of the settings list. */
export const SEMANTIC_COMMAND_CATALOGUE: readonly SemanticCommandDescriptor[] = (
  ids as string[]
).map((id) => {
  if (!isKnownId(id)) throw new Error(`Semantic command ${id} has no catalogue entry`);
  const { requires, activeState, ...rest } = DETAILS[id];
  return {
    id,
    protocolVersion: STREAM_DECK_PROTOCOL_VERSION,
    ...rest,
    availability: { requires, activeState },
  };
});

const byId = new Map<string, SemanticCommandDescriptor>(
  SEMANTIC_COMMAND_CATALOGUE.map((d) => [d.id, d]),
);

export function findSemanticCommand(id: string): SemanticCommandDescriptor | undefined {
  return byId.get(id);
}

/** The catalogue grouped by category, groups in order of first appearance. */
export function catalogueByCategory(): {
  category: SemanticCategory;
  commands: SemanticCommandDescriptor[];
}[] {
  const groups = new Map<SemanticCategory, SemanticCommandDescriptor[]>();
  for (const d of SEMANTIC_COMMAND_CATALOGUE) {
    const list = groups.get(d.category) ?? [];
    list.push(d);
    groups.set(d.category, list);
  }
  return [...groups].map(([category, commands]) => ({ category, commands }));
}
