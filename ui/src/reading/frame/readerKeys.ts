// Default keys of the reader contexts. Each table is registered once per page
// through the keybinding registry (which applies the stored overrides); the
// shortcut groups tie the per-reader variants of one action together, so a
// change in Settings moves it in every reader at once.

import {
  sharedShortcutGroups as g,
  type KeyAction,
  registerActions,
  type ShortcutGroup,
} from "../../shell/keybindings";

type Row = [id: string, label: string, key: string, group?: ShortcutGroup];

function table(context: string, rows: Row[]): KeyAction[] {
  return rows.map(([id, label, key, shortcutGroup]) =>
    shortcutGroup ? { id, label, context, key, shortcutGroup } : { id, label, context, key },
  );
}

const CLOZE_IN_CONTEXT = "Cloze selection (its block as context)";

/** The time-based readers share one table shape; only the seek step differs. */
function timeMediaRows(prefix: string, seek: "5s" | "10s", extractId: string): Row[] {
  const step = seek === "5s" ? "5" : "10";
  return [
    [`${prefix}.playPause`, "Play / Pause", "Space", g.playPause],
    [`${prefix}.back${step}`, `Back ${seek}`, "ArrowLeft", g.back],
    [`${prefix}.forward${step}`, `Forward ${seek}`, "ArrowRight", g.forward],
    [`${prefix}.speedDown`, "Slower", "-", g.slower],
    [`${prefix}.speedUp`, "Faster", "=", g.faster],
    [`${prefix}.${extractId}`, "Toggle range start / close", "e", g.extract],
    [`${prefix}.rangeStart`, "Mark range start (explicit)", "i", g.rangeStart],
    [`${prefix}.rangeEnd`, "Close range / create extract", "o", g.rangeEnd],
    [`${prefix}.newCard`, "New card at this moment", "c", g.newCard],
    [`${prefix}.setEndpoint`, "Set reading endpoint", "m", g.setEndpoint],
    [`${prefix}.goEndpoint`, "Go to reading endpoint", "g", g.goEndpoint],
  ];
}

const videoRows = timeMediaRows("video", "5s", "extractPoint");
// The frame steps sit after "Forward 5s", as in the video reader's own list.
videoRows.splice(
  3,
  0,
  ["video.frameBack", "Frame back", ","],
  ["video.frameForward", "Frame forward", "."],
);

export const videoReaderActions = table("reader.video", videoRows);

export const pdfReaderActions = table("reader.pdf", [
  ["pdf.pageNext", "Next page", "ArrowRight"],
  ["pdf.pagePrev", "Previous page", "ArrowLeft"],
  ["pdf.pageDown", "Page down", "PageDown"],
  ["pdf.pageUp", "Page up", "PageUp"],
  ["pdf.extract", "Extract selection", "e", g.extract],
  ["pdf.extractEdit", "Extract and edit", "Shift+E", g.extractEdit],
  ["pdf.newCard", "Make card from selection", "c", g.newCard],
  ["pdf.tqCloze", CLOZE_IN_CONTEXT, "Alt+z", g.tqCloze],
  ["pdf.zoomIn", "Zoom in", "="],
  ["pdf.zoomOut", "Zoom out", "-"],
  ["pdf.fitPage", "Fit whole page", "f"],
  ["pdf.selectMode", "Toggle selection tool (text/box)", "s"],
  ["pdf.bookmark", "Bookmark this page", "b", g.bookmark],
  ["pdf.setEndpoint", "Set reading endpoint", "m", g.setEndpoint],
  ["pdf.goEndpoint", "Go to reading endpoint", "g", g.goEndpoint],
]);

export const handReaderActions = table("reader.hand", [
  ["hand.newCard", "New card from this text", "c", g.newCard],
  ["hand.extract", "Extract selected text", "e", g.extract],
]);

export const articleReaderActions = table("reader.article", [
  ["article.newCard", "New card from article", "c", g.newCard],
  ["article.tqCloze", CLOZE_IN_CONTEXT, "Alt+z", g.tqCloze],
  ["article.extract", "Extract selection", "e", g.extract],
  ["article.extractEdit", "Extract and edit", "Shift+E", g.extractEdit],
  ["article.toggleContents", "Toggle contents panel", "t"],
  ["article.bookmark", "Bookmark this position", "b", g.bookmark],
  ["article.setEndpoint", "Set reading endpoint", "m", g.setEndpoint],
  ["article.goEndpoint", "Go to reading endpoint", "g", g.goEndpoint],
]);

export const streamReaderActions = table("reader.stream", timeMediaRows("stream", "5s", "extract"));

export const audioReaderActions = table("reader.audio", timeMediaRows("audio", "10s", "extract"));

function once(actions: KeyAction[]): () => void {
  let registered = false;
  return () => {
    if (registered) return;
    registered = true;
    registerActions(actions);
  };
}

export const registerVideoReaderActions = once(videoReaderActions);
export const registerPdfReaderActions = once(pdfReaderActions);
export const registerHandReaderActions = once(handReaderActions);
export const registerArticleReaderActions = once(articleReaderActions);
export const registerStreamReaderActions = once(streamReaderActions);
export const registerAudioReaderActions = once(audioReaderActions);

/** All six reader tables; later calls (from the readers themselves) add nothing. */
export function registerReaderKeyTables(): void {
  registerVideoReaderActions();
  registerPdfReaderActions();
  registerHandReaderActions();
  registerArticleReaderActions();
  registerStreamReaderActions();
  registerAudioReaderActions();
}
