import { describe, expect, it } from "vitest";
import {
  type CardFields,
  keepAudioExtras,
  normalizeOcclusionMode,
  occlusionGroupOf,
  readCardFields,
  serializeCardFields,
  sliderZone,
  typedAnswerMatches,
} from "./cardFields";

describe("serializeCardFields", () => {
  it.each<{ what: string; fields: CardFields; json: string }>([
    {
      what: "basic without kind, empty optionals left out",
      fields: { why: "", front: "Q", back: "A", audioFront: "", audioFrontExtra: [] },
      json: '{"front":"Q","back":"A"}',
    },
    {
      what: "basic with every optional, in table order",
      fields: {
        why: "w",
        audioBackExtra: ["audio/d.mp3"],
        audioFrontExtra: ["audio/c.mp3"],
        audioBack: "audio/b.mp3",
        audioFront: "audio/a.mp3",
        back: "A",
        front: "Q",
      },
      json: '{"front":"Q","back":"A","audioFront":"audio/a.mp3","audioBack":"audio/b.mp3","audioFrontExtra":["audio/c.mp3"],"audioBackExtra":["audio/d.mp3"],"why":"w"}',
    },
    {
      what: "cloze",
      fields: { text: "a {{c1::b}}", kind: "cloze" },
      json: '{"kind":"cloze","text":"a {{c1::b}}"}',
    },
    {
      what: "choice",
      fields: {
        correctIndex: 1,
        options: ["x", "y"],
        prompt: "P",
        variant: "multiple",
        kind: "choice",
      },
      json: '{"kind":"choice","variant":"multiple","prompt":"P","options":["x","y"],"correctIndex":1}',
    },
    {
      what: "type with an empty accepted list",
      fields: { answer: "a", prompt: "p", kind: "type", accepted: [] },
      json: '{"kind":"type","prompt":"p","answer":"a"}',
    },
    {
      what: "slider",
      fields: { image: "images/i.png", tolerance: 10, target: 40, question: "q", kind: "slider" },
      json: '{"kind":"slider","question":"q","target":40,"tolerance":10,"image":"images/i.png"}',
    },
    {
      what: "template",
      fields: {
        back: "B",
        front: "F",
        values: { Front: "F", Back: "B" },
        templateName: "Basic",
        templateId: "t1",
        kind: "template",
      },
      json: '{"kind":"template","templateId":"t1","templateName":"Basic","values":{"Front":"F","Back":"B"},"front":"F","back":"B"}',
    },
    {
      what: "occlusion",
      fields: {
        mode: "hide-all",
        target: 0,
        boxes: [{ x: 0.1, y: 0.2, w: 0.3, h: 0.4, label: "", group: 0, shape: "rect" }],
        mediaPath: "images/o.png",
        question: "What?",
        kind: "occlusion",
      },
      json: '{"kind":"occlusion","question":"What?","mediaPath":"images/o.png","boxes":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4,"label":"","group":0,"shape":"rect"}],"target":0,"mode":"hide-all"}',
    },
  ])("$what", ({ fields, json }) => {
    expect(serializeCardFields(fields)).toBe(json);
  });

  it("writes no key that its kind does not have", () => {
    const stray = { kind: "slider", question: "q", target: 1, tolerance: 2, audioFront: "a.mp3" };
    expect(serializeCardFields(stray as CardFields)).toBe(
      '{"kind":"slider","question":"q","target":1,"tolerance":2}',
    );
  });
});

describe("readCardFields: the reading rules in order", () => {
  it.each([
    { json: "not json", content: { kind: "empty" } },
    { json: "[1,2]", content: { kind: "empty" } },
    { json: "null", content: { kind: "empty" } },
    {
      json: '{"kind":"slider","question":"q","target":"x"}',
      content: { kind: "slider", question: "q", target: 50, tolerance: 10, image: null },
    },
    { json: '{"kind":"slider","front":"f"}', content: { kind: "invalid-slider" } },
    { json: '{"kind":"cloze","text":"{{c1::a}}"}', content: { kind: "cloze", text: "{{c1::a}}" } },
    {
      what: "a cloze without text falls through to its front",
      json: '{"kind":"cloze","front":"f"}',
      content: { kind: "sides", front: "f", back: "" },
    },
    {
      json: '{"kind":"choice","options":[" a ","",3,null],"correctIndex":"1"}',
      content: { kind: "choice", prompt: "", options: ["a", "3"], correctIndex: null },
    },
    {
      json: '{"kind":"type","prompt":"p","answer":"a","accepted":["b"]}',
      content: { kind: "type", prompt: "p", answer: "a", accepted: ["b"] },
    },
    {
      json: '{"kind":"media","front":"![](media:images/a.png)","back":"b"}',
      content: { kind: "sides", front: "![](media:images/a.png)", back: "b" },
    },
    {
      json: '{"x":"1","why":"w","audioFront":"a.mp3","n":2}',
      content: {
        kind: "entries",
        entries: [
          { key: "x", text: "1" },
          { key: "n", text: "2" },
        ],
      },
    },
    { json: '{"why":"w"}', content: { kind: "empty" } },
  ])("$json", ({ json, content }) => {
    expect(readCardFields(json).content).toEqual(content);
  });

  it("names a template card's template by the row first, then by the record", () => {
    const json = '{"kind":"template","templateId":"rec","values":{"A":1},"front":"F","back":"B"}';
    expect(readCardFields(json, "row").content).toEqual({
      kind: "template",
      templateId: "row",
      values: { A: "1" },
      storedFront: "F",
      storedBack: "B",
    });
    expect(readCardFields(json, null).content).toMatchObject({ templateId: "rec" });
  });

  it("plays a side's first clip, then its extra ones, and trims the reasoning", () => {
    const card = readCardFields(
      '{"front":"f","audioFront":"a.mp3","audioFrontExtra":["b.mp3",3,""],"audioBackExtra":["c.mp3"],"why":"  because  "}',
    );
    expect(card.audioFront).toEqual(["a.mp3", "b.mp3"]);
    expect(card.audioBack).toEqual(["c.mp3"]);
    expect(card.why).toBe("because");
    expect(readCardFields('{"front":"f","why":"   "}').why).toBeNull();
  });
});

describe("answers", () => {
  it.each([
    { typed: "  Paris ", answer: "paris", accepted: [], ok: true },
    { typed: "new   york", answer: "New York", accepted: [], ok: true },
    { typed: "NYC", answer: "New York", accepted: ["nyc"], ok: true },
    { typed: "  ", answer: "", accepted: [""], ok: false },
    { typed: "Pari", answer: "Paris", accepted: [], ok: false },
  ])("typed '$typed' against '$answer'", ({ typed, answer, accepted, ok }) => {
    expect(typedAnswerMatches(typed, answer, accepted)).toBe(ok);
  });

  it("holds a slider's zone to 0..100", () => {
    expect(sliderZone(95, 10)).toEqual({ low: 85, high: 100 });
    expect(sliderZone(3, 10)).toEqual({ low: 0, high: 13 });
  });
});

describe("occlusion reading", () => {
  it.each([
    ["hide-all", "hide-all"],
    ["one-all-hidden", "hide-all"],
    ["all-at-once", "all-at-once"],
    ["hide-one", "hide-one"],
    ["anything", "hide-one"],
    [undefined, "hide-one"],
  ])("mode %s reads as %s", (mode, read) => {
    expect(normalizeOcclusionMode(mode)).toBe(read);
  });

  it("tests a box stored without a group on its own", () => {
    expect([{ group: 0 }, {}, { group: "5" }].map((b, i) => occlusionGroupOf(b, i))).toEqual([
      0, 1, 2,
    ]);
  });
});

describe("keepAudioExtras", () => {
  it("carries the replaced record's extra clips into the rewrite", () => {
    const old = '{"front":"a","back":"b","audioFrontExtra":["x.mp3"],"audioBackExtra":["y.mp3"]}';
    const next = keepAudioExtras({ front: "A", back: "B", audioFront: "n.mp3" }, old);
    expect(serializeCardFields(next)).toBe(
      '{"front":"A","back":"B","audioFront":"n.mp3","audioFrontExtra":["x.mp3"],"audioBackExtra":["y.mp3"]}',
    );
    expect(keepAudioExtras({ front: "A", back: "B" }, "not json")).toEqual({
      front: "A",
      back: "B",
    });
  });
});
