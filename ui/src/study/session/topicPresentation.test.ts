import { describe, expect, it } from "vitest";
import { timeRangeLocator, topicTextRangeLocator } from "../../reading/locators/extractLocators";
import { rootLocatorAt } from "../../reading/time/timeLocator";
import {
  editedTimeLocator,
  editTimesErrors,
  hasEditableTimes,
  topicPresentation,
} from "./topicPresentation";

const RANGE = timeRangeLocator("media/video/talk.mp4", 60, 90) as string;
const ROOT = rootLocatorAt({ kind: "video", file: "media/video/talk.mp4" }, 300);

describe("how a topic is presented", () => {
  it.each([
    { what: "a source root opens its reader", locator: ROOT, reader: true, shown: "reader" },
    { what: "a time range opens its reader", locator: RANGE, reader: true, shown: "reader" },
    {
      what: "a topic without locator opens its reader",
      locator: null,
      reader: true,
      shown: "reader",
    },
    {
      what: "an OCR text is a note with a way into the reader",
      locator: '{"kind":"image-ocr"}',
      reader: true,
      shown: "note-with-reader",
    },
    {
      what: "a range of a topic's own text is a note with a way into the reader",
      locator: topicTextRangeLocator(null, { start: 0, end: 4 }),
      reader: true,
      shown: "note-with-reader",
    },
    { what: "no reader for the source: a note", locator: ROOT, reader: false, shown: "note" },
  ])("$what", ({ locator, reader, shown }) => {
    expect(topicPresentation(locator, reader)).toBe(shown);
  });

  it("offers time editing for ranges and moments, never for a root", () => {
    expect(hasEditableTimes(RANGE)).toBe(true);
    expect(hasEditableTimes(timeRangeLocator("media/audio/a.mp3", 5))).toBe(true);
    expect(hasEditableTimes(ROOT)).toBe(false);
    expect(hasEditableTimes('{"kind":"pdf-page","page":3}')).toBe(false);
  });
});

describe("the typed times of an extract", () => {
  const times = (locator: string | null) => {
    const range = locator ? JSON.parse(locator) : null;
    return range ? [range.start, range.end] : null;
  };
  it.each([
    { what: "m:ss and h:mm:ss", start: "1:30", end: "0:02:00", result: [90, 120] },
    { what: "plain seconds", start: "61.5", end: "75", result: [61.5, 75] },
    { what: "a blank end makes a moment", start: "70", end: "  ", result: [70, undefined] },
  ])("$what", ({ start, end, result }) => {
    const edited = editedTimeLocator(RANGE, start, end);
    expect("locator" in edited && times(edited.locator)).toEqual(result);
    // Every other key of the locator stays.
    expect("locator" in edited && JSON.parse(edited.locator ?? "{}").file).toBe(
      "media/video/talk.mp4",
    );
  });

  it.each([
    { what: "a start that is no time", start: "soon", end: "", error: editTimesErrors.start },
    { what: "an end that is no time", start: "10", end: "1:75", error: editTimesErrors.end },
    { what: "an end before the start", start: "1:00", end: "0:59", error: editTimesErrors.order },
    { what: "an end equal to the start", start: "60", end: "1:00", error: editTimesErrors.order },
  ])("refuses $what", ({ start, end, error }) => {
    expect(editedTimeLocator(RANGE, start, end)).toEqual({ error });
  });

  it("refuses a topic without media times", () => {
    expect(editedTimeLocator(ROOT, "1", "2")).toEqual({ error: editTimesErrors.notTimed });
    expect(editedTimeLocator(null, "1", "2")).toEqual({ error: editTimesErrors.notTimed });
  });

  it("answers no new locator when the times did not change", () => {
    expect(editedTimeLocator(RANGE, "1:00", "1:30")).toEqual({ locator: null });
  });
});
