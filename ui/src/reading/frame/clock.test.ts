import { describe, expect, it } from "vitest";
import { formatClock, formatPreciseClock, parseClock } from "./clock";
import { extractLabel } from "./extractLabel";

describe("clock texts", () => {
  it.each([
    ["75", 75],
    ["2.5", 2.5],
    ["1:75", null],
    ["1:05:30", 3930],
    ["61:00", 3660],
    ["1:60:00", null],
    ["0:59.5", 59.5],
    [" 1:05 ", 65],
    ["1::05", null],
    [":30", null],
    ["1:05:", null],
    ["1:2:3:4", null],
    ["-5", null],
    ["1:-5", null],
    ["", null],
  ])("parseClock(%j)", (text, seconds) => {
    expect(parseClock(text)).toBe(seconds);
  });

  it.each([
    [0, "0:00"],
    [65.9, "1:05"],
    [3600, "1:00:00"],
    [3725, "1:02:05"],
    [-4, "0:00"],
    [Number.NaN, "0:00"],
  ])("formatClock(%d)", (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });

  it.each([
    [65.5, "1:05.5"],
    [7.25, "0:07.25"],
    [7.999, "0:08"],
    [3600.05, "1:00:00.05"],
  ])("formatPreciseClock(%d)", (seconds, text) => {
    expect(formatPreciseClock(seconds)).toBe(text);
  });
});

describe("extract labels", () => {
  it.each([
    [{ title: "  Glaciers ", content: "ice" }, "Glaciers"],
    [{ title: "", content: " carve valleys " }, "carve valleys"],
    [{ title: "", content: "", locator: '{"kind":"article-extract"}' }, "(extract)"],
    [
      { title: "Intro", locator: '{"file":"/a.mp4","start":65,"end":3725}' },
      "1:05–1:02:05 · Intro",
    ],
    [{ title: "Moment", locator: '{"file":"/a.mp4","start":5}' }, "0:05 · Moment"],
    [
      { title: "", content: "", locator: '{"provider":"youtube","videoId":"x","start":5,"end":9}' },
      "0:05–0:09",
    ],
    [{ title: "Page", locator: '{"file":"a.pdf","page":3}' }, "Page"],
  ])("%j", (topic, label) => {
    expect(extractLabel(topic)).toBe(label);
  });
});
