// What the card editor sends for the AI card check: the draft read as a
// prompt and an answer per mode, with whether the prompt leans on media.

import { countClozes, renderClozeHtml } from "../../reading/text/clozeMarkdown";
import type { CardDraft, TemplateChoice } from "../editor/cardDraft";
import { renderTemplateSide, templateFieldValues } from "../editor/cardTemplates";

export interface CardQualityInput {
  explanation: string;
  contextHint: string;
  hasSourceContext: boolean;
  kind: CardDraft["mode"];
  prompt: string;
  answer: string;
  hasMediaPrompt: boolean;
  clozeText?: string;
  clozeCount?: number;
  choiceCount?: number;
}

const blank = (s: string) => s.trim() === "";
const holdsMedia = (text: string) => /!\[[^\]]*\]\(|media:|data:image\//.test(text);

export interface CardContext {
  sourceId?: string | null;
  parentId?: string | null;
  locator?: string | null;
  contextHint?: string;
}

export function cardQualityInput(
  draft: CardDraft,
  context: CardContext,
  template: TemplateChoice | null,
): CardQualityInput {
  const frontAudio = draft.audioFront !== null;
  const base = {
    explanation: draft.why,
    contextHint: context.contextHint ?? "",
    hasSourceContext: Boolean(context.sourceId || context.parentId || context.locator),
    kind: draft.mode,
  };
  const withPrompt = (
    prompt: string,
    answer: string,
    media = holdsMedia(prompt) || frontAudio,
  ) => ({
    ...base,
    prompt,
    answer,
    hasMediaPrompt: media,
  });
  switch (draft.mode) {
    case "cloze":
      return {
        ...withPrompt(
          renderClozeHtml(draft.clozeText, false),
          renderClozeHtml(draft.clozeText, true),
        ),
        clozeText: draft.clozeText,
        clozeCount: countClozes(draft.clozeText),
      };
    case "choice":
    case "truefalse": {
      const filled = draft.options.filter((o) => !blank(o));
      const correct = draft.options[draft.correctIndex] ?? "";
      return {
        ...withPrompt(draft.choicePrompt, blank(correct) ? "" : correct.trim()),
        choiceCount: filled.length,
      };
    }
    case "type": {
      const accepted = draft.aliases.split("\n").filter((a) => !blank(a));
      return withPrompt(
        draft.typePrompt,
        [draft.typeAnswer, ...accepted].filter((p) => !blank(p)).join("\n"),
      );
    }
    case "media":
      return withPrompt(draft.front, draft.back, true);
    case "slider": {
      const t = draft.sliderTarget;
      const lo = Math.max(0, t - draft.sliderTolerance);
      const hi = Math.min(100, t + draft.sliderTolerance);
      return withPrompt(
        draft.sliderQuestion,
        `${t}% target; ${lo}-${hi}% accepted`,
        draft.sliderImage !== null,
      );
    }
    case "template": {
      if (!template) return withPrompt("", "", frontAudio);
      const values = templateFieldValues(template.fields, draft.templateValues);
      const anyMedia = Object.values(draft.templateValues).some(holdsMedia);
      return withPrompt(
        renderTemplateSide(template, values, "front"),
        renderTemplateSide(template, values, "back"),
        anyMedia || frontAudio,
      );
    }
    default:
      return withPrompt(draft.front, draft.back);
  }
}

/** Whether there is anything worth checking: a why text, or the mode's main content or audio. */
export function canCheckCard(draft: CardDraft, template: TemplateChoice | null): boolean {
  if (!blank(draft.why)) return true;
  const audio = draft.audioFront !== null || draft.audioBack !== null;
  switch (draft.mode) {
    case "slider":
      return true;
    case "template":
      return (
        Object.values(draft.templateValues).some((v) => !blank(v) || holdsMedia(v)) ||
        (template !== null && audio)
      );
    case "cloze":
      return !blank(draft.clozeText) || audio;
    case "choice":
    case "truefalse":
      return !blank(draft.choicePrompt) || draft.options.some((o) => !blank(o)) || audio;
    case "type":
      return !blank(draft.typePrompt) || !blank(draft.typeAnswer) || audio;
    default:
      return !blank(draft.front) || !blank(draft.back) || audio;
  }
}
