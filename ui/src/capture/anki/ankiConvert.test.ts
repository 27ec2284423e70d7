// The pure rules of the Anki import: field HTML to Markdown, template
// rendering, a note to CardFields, note types from either storage form,
// schedules and the deck folder tree. Hostile megabyte inputs must finish in
// linear time (a backtracking expression would hang these tests).

import { describe, expect, it } from "vitest";
import { planDeckFolders } from "./ankiDeckFolders";
import { convertAnkiField } from "./ankiFieldText";
import { previewDecksText, titleFromPackagePath } from "./ankiImportTexts";
import {
  configBytes,
  deckNamesFromRows,
  noteTypesFromModels,
  noteTypesFromTables,
  protoFields,
} from "./ankiNoteTypes";
import { ankiSchedule } from "./ankiSchedule";
import { ankiCardFields, dropClozeHints, renderAnkiTemplate } from "./ankiTemplates";

const DIR = "anki/1700000000";

describe("field conversion", () => {
  it.each([
    [
      "sounds become audio paths",
      "Hi [sound:a&amp;b.mp3] there[sound:c.ogg]",
      "Hi  there",
      [`${DIR}/a&b.mp3`, `${DIR}/c.ogg`],
    ],
    [
      "local images become media lines",
      'x<img src="p q.png">y',
      `x\n![](media:${DIR}/p q.png)\ny`,
      [],
    ],
    [
      "single quotes and entities in src",
      "<IMG class=a SRC='a&amp;b.jpg'/>",
      `![](media:${DIR}/a&b.jpg)`,
      [],
    ],
    [
      "remote, data and empty images dropped",
      '<img src="http://x/a.png"><img src="HTTPS://x"><img src="data:image/png;base64,AA"><img src="">ok',
      "ok",
      [],
    ],
    ["math delimiters", "\\(x^2\\) and \\[\n\\sum\n\\]", "$x^2$ and $$\n\\sum\n$$", []],
    [
      "breaks and emphasis",
      "<div>one</div><div><b>two</b><br>three</div><p>four</p><i>five</i><em>six</em><strong>s</strong>",
      "one\n\n**two**\nthree\nfour\n*five**six***s**",
      [],
    ],
    [
      "other tags removed, a lone < kept",
      '<span style="x">a < b</span><ul><li>i</li></ul>',
      "a < bi",
      [],
    ],
    [
      "entities, &amp; last",
      "&lt;b&gt; &quot;q&quot; &#39;s&#039; &amp;lt; a&nbsp;b",
      "<b> \"q\" 's' &lt; a b",
      [],
    ],
    ["blank tails, blank runs, trim", "  a \t\n\n\n\nb  \n  ", "a\n\nb", []],
  ])("%s", (_label, html, text, audio) => {
    expect(convertAnkiField(html, DIR)).toEqual({ text, audio });
  });

  it("stays linear on hostile megabyte fields", () => {
    const big = 1 << 20;
    const hostile = [
      "<a".repeat(big / 2),
      "\\[".repeat(big / 2),
      "\\(".repeat(big / 2),
      `${" ".repeat(big)}x`,
      "[sound:".repeat(big / 7),
      '<img src="'.repeat(big / 10),
      "&amp;".repeat(big / 5),
    ];
    for (const h of hostile) expect(typeof convertAnkiField(h, DIR).text).toBe("string");
    const tpl = "{{#A}}".repeat(big / 6);
    expect(renderAnkiTemplate(tpl, new Map(), "front")).toBe("");
    expect(dropClozeHints(`{{c1::${"::".repeat(big / 2)}`)).toHaveLength(big + 6);
    const markers = "{{c1::".repeat(big / 8);
    expect(dropClozeHints(markers)).toBe(markers);
  });
});

describe("template rendering", () => {
  const fields = new Map([
    ["Front", "Q"],
    ["Back", "A"],
    ["Empty", "  "],
  ]);
  it.each([
    ["plain names, missing ones empty", "{{Front}}|{{ Back }}|{{Nope}}", "front", "Q|A|"],
    [
      "sections keep or drop their body",
      "{{#Front}}f{{/Front}}{{#Empty}}e{{/Empty}}{{^Empty}}n{{/Empty}}",
      "front",
      "fn",
    ],
    [
      "special names yield nothing",
      "{{FrontSide}}{{Tags}}{{Card}}{{Deck}}{{Subdeck}}{{Type}}.",
      "back",
      ".",
    ],
    ["type filter only on the back", "{{type:Back}}", "front", ""],
    ["type filter on the back", "{{type:Back}}", "back", "A"],
    ["other filters give the field", "{{hint:text:Front}}", "front", "Q"],
    ["scripts removed", "<script>alert(1)</script>{{Front}}<SCRIPT src=x></SCRIPT>", "front", "Q"],
  ])("%s", (_label, template, side, out) => {
    expect(renderAnkiTemplate(template, fields, side as "front" | "back")).toBe(out);
  });

  it("resolves at most 100 sections", () => {
    // The first 100 drop their bodies; the rest lose only their tags.
    const many = "{{^Front}}y{{/Front}}".repeat(150);
    expect(renderAnkiTemplate(many, fields, "front")).toBe("y".repeat(50));
  });
});

describe("a note as CardFields", () => {
  const basic = {
    name: "Basic",
    type: 0 as const,
    fields: ["Front", "Back"],
    templates: [
      { qfmt: "{{Front}}", afmt: "{{FrontSide}}<hr id=answer>{{Front}}<br>{{Back}}" },
      { qfmt: "{{Back}}", afmt: "{{Front}}" },
    ],
  };
  const cloze = {
    name: "Cloze",
    type: 1 as const,
    fields: ["Text", "Extra"],
    templates: [{ qfmt: "{{cloze:Text}}", afmt: "" }],
  };

  it("makes a cloze card without hints, other fields as why", () => {
    expect(
      ankiCardFields(
        cloze,
        [
          "{{c1::Paris::city}} is in {{c2::France}} [sound:a.mp3]",
          "Extra <b>fact</b>[sound:b.mp3][sound:a.mp3]",
        ],
        0,
        DIR,
      ),
    ).toEqual({
      kind: "cloze",
      text: "{{c1::Paris}} is in {{c2::France}}",
      audioFront: `${DIR}/a.mp3`,
      audioBack: `${DIR}/b.mp3`,
      why: "Extra **fact**",
    });
  });

  it("imports a cloze note without a marker as a basic card", () => {
    expect(ankiCardFields(cloze, ["no marker", "x"], 0, DIR)).toEqual({
      front: "no marker",
      back: "",
    });
  });

  it("renders the template at the card's ord; the back drops front lines", () => {
    expect(ankiCardFields(basic, ["Q", "A"], 0, DIR)).toEqual({ front: "Q", back: "A" });
    expect(ankiCardFields(basic, ["Q", "A"], 1, DIR)).toEqual({ front: "A", back: "Q" });
  });

  it("uses the fields themselves without a template", () => {
    const unknown = { name: "model 9", type: 0 as const, fields: [], templates: [] };
    expect(
      ankiCardFields(
        unknown,
        ["Q [sound:1.mp3][sound:2.mp3]", "A", "", "A", "B [sound:1.mp3][sound:3.mp3][sound:4.mp3]"],
        0,
        DIR,
      ),
    ).toEqual({
      front: "Q",
      back: "A\n\nB",
      audioFront: `${DIR}/1.mp3`,
      audioFrontExtra: [`${DIR}/2.mp3`],
      audioBack: `${DIR}/3.mp3`,
      audioBackExtra: [`${DIR}/4.mp3`],
    });
  });
});

describe("note types", () => {
  it("reads col.models: fields by numeric ord, templates with a qfmt", () => {
    const models = JSON.stringify({
      "11": {
        name: "Vocab",
        type: 0,
        flds: [
          { name: "B", ord: 1 },
          { name: "C", ord: "x" },
          { name: "A", ord: 0 },
        ],
        tmpls: [
          { qfmt: "{{A}}", afmt: "{{B}}" },
          { qfmt: "", afmt: "x" },
        ],
      },
      "12": { type: 1, flds: [], tmpls: [] },
    });
    const map = noteTypesFromModels(models);
    expect(map.get("11")).toEqual({
      name: "Vocab",
      type: 0,
      fields: ["C", "A", "B"],
      templates: [{ qfmt: "{{A}}", afmt: "{{B}}" }],
    });
    expect(map.get("12")).toMatchObject({ name: "model 12", type: 1 });
    for (const bad of ["", "not json", "[1]", null]) expect(noteTypesFromModels(bad).size).toBe(0);
  });

  const str = (n: number, s: string) => [(n << 3) | 2, s.length, ...new TextEncoder().encode(s)];
  const tmpl = (q: string, a: string) => [...str(1, q), 0x18, 0x05, ...str(2, a)];
  const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));

  it("reads the newer tables with config as bytes, numbers or base64", () => {
    const map = noteTypesFromTables({
      notetypes: [
        { id: 5, name: "Cloze", config: b64([0x08, 0x01]) },
        { id: 6, name: "Basic", config: [0x08, 0x00, 0x1d, 1, 2, 3, 4] },
      ],
      fields: [
        { ntid: 6, ord: 1, name: "Back" },
        { ntid: 6, ord: 0, name: "Front" },
        { ntid: 5, ord: 0, name: "Text" },
      ],
      templates: [
        { ntid: 6, ord: 1, config: Uint8Array.from(tmpl("{{Back}}", "{{Front}}")) },
        { ntid: 6, ord: 0, config: tmpl("{{Front}}", "{{Back}}") },
        { ntid: 5, ord: 0, config: b64(tmpl("{{cloze:Text}}", "")) },
      ],
    });
    expect(map.get("5")).toEqual({
      name: "Cloze",
      type: 1,
      fields: ["Text"],
      templates: [{ qfmt: "{{cloze:Text}}", afmt: "" }],
    });
    expect(map.get("6")?.templates).toEqual([
      { qfmt: "{{Front}}", afmt: "{{Back}}" },
      { qfmt: "{{Back}}", afmt: "{{Front}}" },
    ]);
    expect(map.get("6")?.fields).toEqual(["Front", "Back"]);
  });

  it("reads config values and protocol buffers defensively", () => {
    expect(configBytes("not base64!")).toBeNull();
    expect(configBytes([1, 300])).toBeNull();
    expect(configBytes({})).toBeNull();
    // A length past the end and an unknown wire type end the message.
    expect(protoFields(Uint8Array.from([0x08, 0x07, 0x12, 0x09, 0x41]))).toEqual([
      { number: 1, wire: 0, value: 7 },
    ]);
    expect(protoFields(Uint8Array.from([0x08, 0x01, 0x0b, 0x08, 0x02]))).toHaveLength(1);
    expect(deckNamesFromRows([{ id: 3, name: "A\u001fB" }]).get("3")).toBe("A::B");
  });
});

describe("schedules", () => {
  const now = 1_700_000_000_000;
  const crt = 1_600_000_000;
  it.each([
    [
      "review keeps due and interval",
      { type: 2, due: 100, ivl: 30, reps: 5, lapses: 1 },
      {
        due: (crt + 100 * 86400) * 1000,
        state: "review",
        stability: 30,
        difficulty: 5,
        reps: 5,
        lapses: 1,
        last_review: Math.min((crt + 100 * 86400) * 1000 - 30 * 86_400_000, now),
      },
    ],
    [
      "review without an interval",
      { type: 2, due: 1, ivl: null, reps: null, lapses: null },
      {
        due: (crt + 86400) * 1000,
        state: "review",
        stability: 1,
        difficulty: 5,
        reps: 0,
        lapses: 0,
        last_review: (crt + 86400) * 1000 - 86_400_000,
      },
    ],
    [
      "learning",
      { type: 1, due: 5, ivl: 0, reps: 2, lapses: 0 },
      {
        due: now,
        state: "learning",
        stability: 1,
        difficulty: 5,
        reps: 2,
        lapses: 0,
        last_review: null,
      },
    ],
    [
      "relearning counts as learning",
      { type: 3, due: 5, ivl: 3, reps: 7, lapses: 2 },
      {
        due: now,
        state: "learning",
        stability: 1,
        difficulty: 5,
        reps: 7,
        lapses: 2,
        last_review: null,
      },
    ],
    [
      "new",
      { type: 0, due: 5, ivl: 0, reps: 0, lapses: 0 },
      {
        due: now,
        state: "new",
        stability: 0,
        difficulty: 0,
        reps: 0,
        lapses: 0,
        last_review: null,
      },
    ],
  ])("%s", (_label, card, expected) => {
    expect(ankiSchedule(card, crt, now)).toEqual(expected);
  });
});

it("plans deck folders as a sorted tree", () => {
  const plan = planDeckFolders(["Lang::Spanish", "Lang:: French ::Verbs", "Bio", " :: ", "Lang"]);
  expect(plan.folders.map((f) => [f.parent, f.title, f.sortOrder])).toEqual([
    [-1, "Bio", 0],
    [-1, "Lang", 1],
    [1, "French", 0],
    [2, "Verbs", 0],
    [1, "Spanish", 1],
  ]);
  expect(plan.byDeck.get("Lang:: French ::Verbs")).toBe(3);
  expect(plan.byDeck.get("Lang")).toBe(1);
  expect(plan.byDeck.has(" :: ")).toBe(false);
});

describe("panel texts", () => {
  it("takes the title from the file name", () => {
    expect(titleFromPackagePath("/home/me/Spanish Verbs.APKG")).toBe("Spanish Verbs");
    expect(titleFromPackagePath("/x/all.colpkg")).toBe("all");
    expect(titleFromPackagePath("/x/.apkg")).toBe("Anki import");
  });
  it("lists six decks and counts the rest", () => {
    const decks = ["a", "b", "c", "d", "e", "f", "g", "h"];
    expect(previewDecksText(decks)).toBe("Decks: a · b · c · d · e · f · +2 more");
    expect(previewDecksText(["a"])).toBe("Decks: a");
  });
});
