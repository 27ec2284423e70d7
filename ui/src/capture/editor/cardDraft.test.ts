import { describe, expect, it } from "vitest";
import { clozeAnswersText } from "../../reading/text/clozeMarkdown";
import {
  buildCardRecords,
  type CardDraft,
  canSave,
  draftForAnother,
  emptyDraft,
  openDraft,
  switchMode,
} from "./cardDraft";
import { serializeCardFields } from "./cardFields";

const draft = (patch: Partial<CardDraft>): CardDraft => ({ ...emptyDraft(), ...patch });
const saved = (d: CardDraft, media = {}, isNew = true, previousFields?: string) =>
  buildCardRecords(d, { media, template: null, isNew, previousFields }).records.map(
    serializeCardFields,
  );

describe("records a save writes", () => {
  it.each([
    {
      what: "choice: empty options dropped, the index follows the kept ones",
      d: draft({ mode: "choice", choicePrompt: " P ", options: ["a", " ", "c"], correctIndex: 2 }),
      json: [
        '{"kind":"choice","variant":"multiple","prompt":"P","options":["a","c"],"correctIndex":1}',
      ],
    },
    {
      what: "type: aliases split at newlines and semicolons, in order",
      d: draft({ mode: "type", typePrompt: "p", typeAnswer: "a", aliases: "x; y\n\n z ;" }),
      json: ['{"kind":"type","prompt":"p","answer":"a","accepted":["x","y","z"]}'],
    },
    {
      what: "slider held to its ranges",
      d: draft({ mode: "slider", sliderQuestion: "q", sliderTarget: 140, sliderTolerance: 70 }),
      json: ['{"kind":"slider","question":"q","target":100,"tolerance":50}'],
    },
    {
      what: "cloze as separate cards",
      d: draft({ mode: "cloze", clozeText: "{{c1::a}} {{c2::b}}", separate: true, why: " w " }),
      json: [
        '{"kind":"cloze","text":"{{c1::a}} b","why":"w"}',
        '{"kind":"cloze","text":"a {{c1::b}}","why":"w"}',
      ],
    },
    {
      what: "media",
      d: draft({ mode: "media", front: " ![](media:images/a.png) ", back: "b" }),
      json: ['{"kind":"media","front":"![](media:images/a.png)","back":"b"}'],
    },
  ])("$what", ({ d, json }) => {
    expect(saved(d)).toEqual(json);
  });

  it("adds a reverse card with sides and audio swapped", () => {
    const d = draft({ front: " Q ", back: "A", reverse: true, why: "w" });
    expect(saved(d, { audioFront: "audio/f.mp3", audioBack: "audio/b.mp3" })).toEqual([
      '{"front":"Q","back":"A","audioFront":"audio/f.mp3","audioBack":"audio/b.mp3","why":"w"}',
      '{"front":"A","back":"Q","audioFront":"audio/b.mp3","audioBack":"audio/f.mp3","why":"w"}',
    ]);
  });

  it("refuses a choice whose marked answer is empty, and a template card without template", () => {
    expect(() =>
      saved(draft({ mode: "choice", options: ["a", "b", ""], correctIndex: 2 })),
    ).toThrow("Choose the correct answer before saving.");
    expect(() => saved(draft({ mode: "template" }))).toThrow("Choose a template before saving.");
  });

  it("renders a template card's sides and one value per current field", () => {
    const template = {
      id: "t1",
      name: "Basic",
      fields: [
        { name: "Front", type: "markdown" as const },
        { name: "Back", type: "markdown" as const },
      ],
      front: "{{Front}}",
      back: "{{FrontSide}}\n\n---\n\n{{Back}}",
    };
    const d = draft({ mode: "template", templateValues: { Front: "F", Old: "x" } });
    const built = buildCardRecords(d, { media: {}, template, isNew: true });
    expect(built.templateId).toBe("t1");
    expect(built.records.map(serializeCardFields)).toEqual([
      '{"kind":"template","templateId":"t1","templateName":"Basic","values":{"Front":"F","Back":""},"front":"F","back":"F\\n\\n---"}',
    ]);
  });

  it("keeps a rewritten card's extra clips and offers no reverse or split on a rewrite", () => {
    const previous = '{"front":"a","back":"b","audioFrontExtra":["audio/x.mp3"]}';
    expect(saved(draft({ front: "a2", back: "b", reverse: true }), {}, false, previous)).toEqual([
      '{"front":"a2","back":"b","audioFrontExtra":["audio/x.mp3"]}',
    ]);
  });
});

describe("opening a draft", () => {
  it.each([
    {
      fields:
        '{"kind":"choice","variant":"trueFalse","prompt":"p","options":["x"],"correctIndex":7}',
      mode: "truefalse",
      options: ["True", "False"],
      correct: 1,
    },
    {
      fields: '{"kind":"choice","front":"p","options":["x"],"correctIndex":"z"}',
      mode: "choice",
      options: ["x", "", "", ""],
      correct: 0,
    },
    {
      fields: '{"kind":"choice","prompt":"p","options":["x","y","z"],"correctIndex":-2}',
      mode: "choice",
      options: ["x", "y", "z"],
      correct: 0,
    },
  ])("$fields", ({ fields, mode, options, correct }) => {
    const d = openDraft({ initialFields: fields });
    expect([d.mode, d.options, d.correctIndex, d.choicePrompt]).toEqual([
      mode,
      options,
      correct,
      "p",
    ]);
  });

  it("reads a type card's fallbacks, audio as saved attachments, and unreadable fields as a prefill", () => {
    const t = openDraft({
      initialFields:
        '{"kind":"type","front":"F","back":"B","accepted":["a","b"],"audioFront":"audio/a.mp3"}',
    });
    expect([t.typePrompt, t.typeAnswer, t.aliases, t.audioFront]).toEqual([
      "F",
      "B",
      "a\nb",
      { kind: "saved", path: "audio/a.mp3" },
    ]);
    expect(openDraft({ initialFields: "oops", initialText: "sel" })).toMatchObject({
      mode: "cloze",
      clozeText: "sel",
    });
    expect(openDraft({ initialText: "sel", initialMode: "choice" })).toMatchObject({
      mode: "choice",
      front: "",
      clozeText: "",
    });
    expect(openDraft({})).toMatchObject({ mode: "qa" });
  });

  it("switches choice modes with their own options and keeps other fields", () => {
    const tf = switchMode(
      draft({ front: "kept", options: ["a", "b", "c"], correctIndex: 2 }),
      "truefalse",
    );
    expect([tf.options, tf.correctIndex, tf.front]).toEqual([["True", "False"], 1, "kept"]);
    const back = switchMode(tf, "choice");
    expect([back.options, back.correctIndex]).toEqual([["", "", "", ""], 0]);
  });
});

describe("can save", () => {
  it.each([
    { d: draft({ front: " " }), ok: false },
    {
      d: draft({ front: " ", audioFront: { kind: "pending", dataUrl: "d", ext: "mp3" } }),
      ok: true,
    },
    { d: draft({ front: "q", reverse: true }), ok: false },
    { d: draft({ mode: "cloze", clozeText: "no markers" }), ok: false },
    { d: draft({ mode: "cloze", clozeText: "{{c1::x}}" }), ok: true },
    {
      d: draft({ mode: "choice", choicePrompt: "p", options: ["a", "", "", ""], correctIndex: 0 }),
      ok: false,
    },
    {
      d: draft({
        mode: "truefalse",
        choicePrompt: "p",
        options: ["True", "False"],
        correctIndex: 1,
      }),
      ok: true,
    },
    { d: draft({ mode: "slider", sliderQuestion: "q" }), ok: true },
  ])("%#", ({ d, ok }) => {
    expect(canSave(d, null)).toBe(ok);
  });

  it("prepares the next card after Save + another", () => {
    const cloze = draftForAnother(
      draft({ mode: "cloze", clozeText: "a {{c1::b}}" }),
      clozeAnswersText,
    );
    expect(cloze.clozeText).toBe("a b");
    const qa = draftForAnother(draft({ front: "f", back: "b", why: "w" }), clozeAnswersText);
    expect([qa.front, qa.back, qa.why]).toEqual(["", "", ""]);
  });
});
