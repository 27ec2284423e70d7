// The card drafted from a topic's note: the selection's Markdown wins over its
// text, a selection makes a cloze draft located at its rendered range, and
// without one the whole note becomes a question-and-answer draft at the
// topic's own place.

import { noteCardDraft } from "./TopicNote";

const TOPIC_LOCATOR = JSON.stringify({ kind: "article-pos", frac: 0.5, scrollY: 10 });

describe("noteCardDraft", () => {
  const note = "The $x^2$ term **dominates** here.";
  it.each([
    {
      name: "selection with Markdown",
      selection: { text: "dominates", markdown: " **dominates** ", range: { start: 10, end: 19 } },
      text: "**dominates**",
      mode: "cloze",
      range: { start: 10, end: 19 },
    },
    {
      name: "selection without Markdown",
      selection: { text: " term ", markdown: "", range: { start: 5, end: 9 } },
      text: "term",
      mode: "cloze",
      range: { start: 5, end: 9 },
    },
    { name: "no selection", selection: null, text: note, mode: "qa", range: null },
    {
      name: "blank selection",
      selection: { text: "  ", markdown: "", range: { start: 0, end: 2 } },
      text: note,
      mode: "qa",
      range: null,
    },
  ])("$name", ({ selection, text, mode, range }) => {
    const draft = noteCardDraft(selection, note, TOPIC_LOCATOR);
    expect(draft.text).toBe(text);
    expect(draft.mode).toBe(mode);
    if (range === null) {
      expect(draft.locator).toBe(TOPIC_LOCATOR);
    } else {
      const loc = JSON.parse(draft.locator ?? "null");
      expect(loc).toMatchObject({
        kind: "topic-text-range",
        textStart: range.start,
        textEnd: range.end,
      });
      expect(loc.parentLocator).toEqual(JSON.parse(TOPIC_LOCATOR));
    }
  });
});
