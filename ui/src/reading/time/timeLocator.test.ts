import { describe, expect, it } from "vitest";
import { classifyHandLine, handLines, handText } from "../hand/handLines";
import {
  clampRate,
  closeRange,
  defaultRateSetting,
  dragRange,
  mediaDuration,
  parseTimeRange,
  rangeLocator,
  rootLocatorAt,
  rootResumePosition,
  shouldAutoSave,
  withTimeRange,
} from "./timeLocator";

const ranges = (...ends: number[]) => ({
  length: ends.length,
  end: (i: number) => ends[i] as number,
});

describe("time locators", () => {
  it.each([
    ['{"file":"/a.mp4","kind":"video-root","position":12,"endpoint":30}', 30],
    ['{"file":"/a.mp4","kind":"video-root","position":12}', 12],
    ['{"provider":"youtube","videoId":"x","kind":"stream-root","position":4,"endpoint":null}', 4],
    ['{"kind":"audio-root","file":"/a.mp3"}', null],
    ['{"file":"/a.mp4","start":3,"end":9,"position":5}', null],
    ["not json", null],
  ])("resume time of %s", (locator, expected) => {
    expect(rootResumePosition(locator)).toBe(expected);
  });

  it.each([
    ['{"file":"/a.mp4","start":2.5,"end":5}', { start: 2.5, end: 5 }],
    ['{"file":"/a.mp4","start":2.5,"end":"5"}', { start: 2.5 }],
    ['{"file":"/a.mp4","start":"2"}', null],
    ["[1,2]", null],
  ])("time range of %s", (locator, expected) => {
    expect(parseTimeRange(locator)).toEqual(expected);
  });

  it.each([
    // keeps every other key, rounds, drops an end that is not after the start
    [
      '{"file":"/a.mp4","start":1,"end":2,"extra":true}',
      3.456,
      7.891,
      '{"file":"/a.mp4","start":3.46,"end":7.89,"extra":true}',
    ],
    ['{"file":"/a.mp4","start":1,"end":2}', 5, 5.001, '{"file":"/a.mp4","start":5}'],
    ['{"file":"/a.mp4","start":1}', -1, 4, null],
    ["nonsense", 1, 2, null],
  ])("moving %s to %s..%s", (locator, start, end, expected) => {
    expect(withTimeRange(locator, start, end)).toBe(expected);
  });

  it("builds each medium's root, range and moment locators", () => {
    const video = { kind: "video", file: "/v/a b.mp4" } as const;
    const stream = { kind: "stream", provider: "vimeo", videoId: "76979871" } as const;
    expect(rootLocatorAt(video, 10.004, 20)).toBe(
      '{"file":"/v/a b.mp4","kind":"video-root","position":10,"endpoint":20}',
    );
    expect(rootLocatorAt({ kind: "audio", file: "/a.mp3" }, 3)).toBe(
      '{"file":"/a.mp3","kind":"audio-root","position":3}',
    );
    expect(rootLocatorAt(stream, 1.5)).toBe(
      '{"provider":"vimeo","videoId":"76979871","kind":"stream-root","position":1.5}',
    );
    expect(rangeLocator(video, 2.004, 5)).toBe('{"file":"/v/a b.mp4","start":2,"end":5}');
    expect(rangeLocator(stream, 7)).toBe('{"provider":"vimeo","videoId":"76979871","start":7}');
  });
});

describe("range keys and timeline drags", () => {
  it.each([
    [2, 5, { start: 2, end: 5 }],
    [5, 2, { start: 2, end: 5 }],
    [3, 3.04, null],
    [3, 3.05, { start: 3, end: 3.05 }],
  ])("closing a range opened at %s at %s", (open, now, expected) => {
    expect(closeRange(open, now)).toEqual(expected);
  });

  const r = { start: 10, end: 20 };
  it.each([
    ["start", 100, { start: 19.8, end: 20 }],
    ["end", -100, { start: 10, end: 10.2 }],
    ["start", -100, { start: 0, end: 20 }],
    ["end", 100, { start: 10, end: 60 }],
    ["body", 45, { start: 50, end: 60 }],
    ["body", -45, { start: 0, end: 10 }],
    ["body", 1.234, { start: 11.23, end: 21.23 }],
  ] as const)("dragging the %s by %s", (part, delta, expected) => {
    expect(dragRange(r, part, delta, 60)).toEqual(expected);
  });
});

describe("player rules", () => {
  it.each([
    [Number.NaN, ranges(12), ranges(), 12],
    [Number.POSITIVE_INFINITY, ranges(), ranges(3, 7), 7],
    [0, ranges(), ranges(), 0],
    [42, ranges(12), ranges(), 42],
  ])("duration %s with seekable and buffered ends", (duration, seekable, buffered, expected) => {
    expect(mediaDuration({ duration, seekable, buffered })).toBe(expected);
  });

  it("holds rates to 0.5..3 and reads the default-rate setting", () => {
    expect([0.1, 1.25, 9].map(clampRate)).toEqual([0.5, 1.25, 3]);
    expect(["", "  ", "abc", "4", "0.75"].map(defaultRateSetting)).toEqual([
      null,
      null,
      null,
      3,
      0.75,
    ]);
  });

  it("saves a position by distance, either way", () => {
    expect(shouldAutoSave(4.99, 0)).toBe(false);
    expect(shouldAutoSave(5, 0)).toBe(true);
    expect(shouldAutoSave(20, 30)).toBe(true);
    expect(shouldAutoSave(0, null)).toBe(true);
  });
});

describe("structured-text lines", () => {
  it.each([
    ["## Plan", "hand-line-section"],
    ["*** Part two ***", "hand-line-section"],
    ["---", "hand-line-section"],
    ["=====", "hand-line-section"],
    ["SUMMARY:", "hand-line-section"],
    ["  TODO_LIST-2:", "hand-line-section"],
    ["ABC:", null],
    ["Summary: ok", "hand-line-meta"],
    ["tags: a, b", "hand-line-meta"],
    ["notes on this", null],
    ["- item", "hand-line-board"],
    ["* item", "hand-line-board"],
    ["1) first", "hand-line-board"],
    ["12. twelfth", "hand-line-board"],
    ["-- x", null],
    ["#hashtag", null],
    ["plain words", null],
  ])("%s", (line, expected) => {
    expect(classifyHandLine(line)).toBe(expected);
  });

  it("keeps each line's break and reads the text from the meta", () => {
    expect(handLines("A\n- b\n")).toEqual([
      { text: "A\n", cls: null },
      { text: "- b\n", cls: "hand-line-board" },
      { text: "", cls: null },
    ]);
    expect(handText('{"text":"x"}')).toBe("x");
    expect(handText("{bad")).toBe("");
    expect(handText('{"text":5}')).toBe("");
  });
});
