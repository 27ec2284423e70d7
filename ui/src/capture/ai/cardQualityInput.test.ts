// The card check's input per mode: prompt and answer, media cues and the
// extra counts, and when a draft has anything worth checking.

import { describe, expect, it } from "vitest";
import { type CardDraft, emptyDraft } from "../editor/cardDraft";
import { canCheckCard, cardQualityInput } from "./cardQualityInput";

const draft = (patch: Partial<CardDraft>): CardDraft => ({ ...emptyDraft(patch.mode), ...patch });

describe("card check input", () => {
  it.each([
    [
      "qa with a picture",
      draft({ front: "What is ![](media:images/a.png)?", back: "A cell" }),
      {
        kind: "qa",
        prompt: "What is ![](media:images/a.png)?",
        answer: "A cell",
        hasMediaPrompt: true,
      },
    ],
    [
      "cloze",
      draft({ mode: "cloze", clozeText: "The {{c1::mitochondria}} makes {{c2::ATP}}" }),
      {
        prompt:
          'The <span class="cloze-blank">[...]</span> makes <span class="cloze-blank">[...]</span>',
        answer:
          'The <span class="cloze-answer">mitochondria</span> makes <span class="cloze-answer">ATP</span>',
        clozeCount: 2,
        hasMediaPrompt: false,
      },
    ],
    [
      "choice",
      draft({
        mode: "choice",
        choicePrompt: "Pick",
        options: ["a", " ", "c", ""],
        correctIndex: 2,
      }),
      { prompt: "Pick", answer: "c", choiceCount: 2 },
    ],
    [
      "type with aliases",
      draft({
        mode: "type",
        typePrompt: "Capital?",
        typeAnswer: "Paris",
        aliases: "paris\n\n Paname",
      }),
      { answer: "Paris\nparis\n Paname" },
    ],
    [
      "slider near the edge",
      draft({ mode: "slider", sliderQuestion: "How much?", sliderTarget: 95, sliderTolerance: 10 }),
      { answer: "95% target; 85-100% accepted", hasMediaPrompt: false },
    ],
    ["media", draft({ mode: "media", front: "Listen", back: "Bird" }), { hasMediaPrompt: true }],
  ])("%s", (_name, d, expected) => {
    expect(cardQualityInput(d, { sourceId: null, contextHint: "Biology" }, null)).toMatchObject({
      ...expected,
      contextHint: "Biology",
      hasSourceContext: false,
    });
  });

  it("a locator counts as source context; why and audio make a draft worth checking", () => {
    expect(cardQualityInput(emptyDraft(), { locator: "{}" }, null).hasSourceContext).toBe(true);
    expect(canCheckCard(emptyDraft(), null)).toBe(false);
    expect(canCheckCard(draft({ why: "because" }), null)).toBe(true);
    expect(canCheckCard(draft({ audioFront: { kind: "saved", path: "audio/a.mp3" } }), null)).toBe(
      true,
    );
    expect(canCheckCard(emptyDraft("slider"), null)).toBe(true);
  });
});
