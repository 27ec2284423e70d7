// The card editor's draft: how it opens from a prefill or a stored card, how
// modes switch, when it can be saved, and the `CardFields` records a save
// writes. Pure: media files are saved by the caller, which passes their
// paths in.

import { countClozes } from "../../reading/text/clozeMarkdown";
import { type CardFields, keepAudioExtras, parseFieldRecord } from "./cardFields";
import { renderTemplateSide, type TemplateField, templateFieldValues } from "./cardTemplates";
import { splitClozeCards } from "./clozeEdits";

export type CardMode =
  "qa" | "cloze" | "choice" | "truefalse" | "type" | "media" | "template" | "slider";

/** The chooser's modes, in order. */
export const cardModes: Array<{ mode: CardMode; label: string }> = [
  { mode: "qa", label: "Basic Q/A" },
  { mode: "cloze", label: "Cloze deletion" },
  { mode: "choice", label: "Multiple choice" },
  { mode: "truefalse", label: "True / False" },
  { mode: "type", label: "Type answer" },
  { mode: "media", label: "Image / media prompt" },
  { mode: "template", label: "Custom template" },
  { mode: "slider", label: "Slider" },
];

export type Attachment =
  { kind: "pending"; dataUrl: string; ext: string } | { kind: "saved"; path: string };
export type SliderImage =
  { kind: "new"; dataUrl: string; ext: string } | { kind: "kept"; path: string };

export interface CardDraft {
  mode: CardMode;
  front: string;
  back: string;
  clozeText: string;
  choicePrompt: string;
  options: string[];
  correctIndex: number;
  typePrompt: string;
  typeAnswer: string;
  aliases: string;
  sliderQuestion: string;
  sliderTarget: number;
  sliderTolerance: number;
  sliderImage: SliderImage | null;
  templateId: string | null;
  templateValues: Record<string, string>;
  why: string;
  audioFront: Attachment | null;
  audioBack: Attachment | null;
  reverse: boolean;
  separate: boolean;
}

export function emptyDraft(mode: CardMode = "qa"): CardDraft {
  return {
    mode,
    front: "",
    back: "",
    clozeText: "",
    choicePrompt: "",
    options: ["", "", "", ""],
    correctIndex: 0,
    typePrompt: "",
    typeAnswer: "",
    aliases: "",
    sliderQuestion: "",
    sliderTarget: 50,
    sliderTolerance: 10,
    sliderImage: null,
    templateId: null,
    templateValues: {},
    why: "",
    audioFront: null,
    audioBack: null,
    reverse: false,
    separate: false,
  };
}

const str = (v: unknown): string | null => (typeof v === "string" ? v : null);
const TRUE_FALSE = ["True", "False"];

export const clampInt = (n: number, min: number, max: number): number =>
  Math.min(max, Math.max(min, Math.round(Number.isFinite(n) ? n : min)));

/**
 * The draft a dialog opens with: from stored fields when they read, else
 * from the prefill (cloze when there is text, else Basic Q/A).
 */
export function openDraft(input: {
  initialFields?: string | null;
  initialText?: string | null;
  initialMode?: CardMode | null;
  initialTemplateId?: string | null;
}): CardDraft {
  const fieldsText = input.initialFields ?? "";
  const r = fieldsText.trim() === "" ? {} : parseFieldRecord(fieldsText);
  if (Object.keys(r).length > 0) {
    const d = emptyDraft();
    d.why = str(r.why) ?? "";
    d.audioFront = str(r.audioFront) ? { kind: "saved", path: r.audioFront as string } : null;
    d.audioBack = str(r.audioBack) ? { kind: "saved", path: r.audioBack as string } : null;
    switch (r.kind) {
      case "cloze":
        return { ...d, mode: "cloze", clozeText: str(r.text) ?? "" };
      case "choice": {
        const trueFalse = r.variant === "trueFalse";
        const given = (Array.isArray(r.options) ? r.options : []).map((o) => String(o ?? ""));
        const options = trueFalse
          ? [...TRUE_FALSE]
          : given.length >= 2
            ? given
            : [...given, "", "", "", ""].slice(0, 4);
        const index = typeof r.correctIndex === "number" ? Math.trunc(r.correctIndex) : 0;
        return {
          ...d,
          mode: trueFalse ? "truefalse" : "choice",
          choicePrompt: str(r.prompt) ?? str(r.front) ?? "",
          options,
          correctIndex: Math.min(options.length - 1, Math.max(0, index)),
        };
      }
      case "type":
        return {
          ...d,
          mode: "type",
          typePrompt: str(r.prompt) ?? str(r.front) ?? "",
          typeAnswer: str(r.answer) ?? str(r.back) ?? "",
          aliases: Array.isArray(r.accepted) ? r.accepted.map(String).join("\n") : "",
        };
      case "media":
        return {
          ...d,
          mode: "media",
          front: str(r.front) ?? str(r.prompt) ?? "",
          back: str(r.back) ?? str(r.answer) ?? "",
        };
      case "slider":
        return {
          ...d,
          mode: "slider",
          sliderQuestion: str(r.question) ?? "",
          sliderTarget: typeof r.target === "number" ? clampInt(r.target, 0, 100) : 50,
          sliderTolerance: typeof r.tolerance === "number" ? clampInt(r.tolerance, 0, 50) : 10,
          sliderImage: str(r.image) ? { kind: "kept", path: r.image as string } : null,
        };
      case "template": {
        const values = r.values !== null && typeof r.values === "object" ? r.values : {};
        return {
          ...d,
          mode: "template",
          templateId: str(r.templateId) ?? input.initialTemplateId ?? null,
          templateValues: Object.fromEntries(
            Object.entries(values as Record<string, unknown>).map(([k, v]) => [k, String(v ?? "")]),
          ),
        };
      }
      default:
        return { ...d, mode: "qa", front: str(r.front) ?? "", back: str(r.back) ?? "" };
    }
  }
  const text = input.initialText ?? "";
  const mode: CardMode = input.initialMode ?? (text !== "" ? "cloze" : "qa");
  const d = emptyDraft(mode);
  if (mode === "qa") d.front = text;
  if (mode === "cloze") d.clozeText = text;
  return d;
}

/** Switching modes keeps every field; the choice modes fix their options. */
export function switchMode(draft: CardDraft, mode: CardMode): CardDraft {
  const next = { ...draft, mode };
  if (mode === "truefalse") {
    next.options = [...TRUE_FALSE];
    next.correctIndex = Math.min(1, Math.max(0, draft.correctIndex));
  } else if (mode === "choice" && (draft.mode === "truefalse" || draft.options.length < 2)) {
    next.options = ["", "", "", ""];
    next.correctIndex = 0;
  }
  return next;
}

const blank = (s: string) => s.trim() === "";

export function canSave(
  draft: CardDraft,
  templateFields: readonly TemplateField[] | null,
): boolean {
  switch (draft.mode) {
    case "qa":
      return draft.reverse
        ? !blank(draft.front) && !blank(draft.back)
        : !blank(draft.front) || draft.audioFront !== null;
    case "media":
      return !blank(draft.front) || draft.audioFront !== null;
    case "choice":
    case "truefalse": {
      const filled = draft.options.filter((o) => !blank(o)).length;
      return (
        !blank(draft.choicePrompt) && filled >= 2 && !blank(draft.options[draft.correctIndex] ?? "")
      );
    }
    case "type":
      return !blank(draft.typePrompt) && !blank(draft.typeAnswer);
    case "slider":
      return !blank(draft.sliderQuestion);
    case "template":
      return templateFields?.some((f) => !blank(draft.templateValues[f.name] ?? "")) ?? false;
    case "cloze":
      return countClozes(draft.clozeText) > 0;
  }
}

export interface TemplateChoice {
  id: string;
  name: string;
  fields: TemplateField[];
  front: string;
  back: string;
}

export interface SavedMedia {
  audioFront?: string;
  audioBack?: string;
  sliderImage?: string;
}

export interface BuiltCards {
  records: CardFields[];
  templateId: string | null;
}

export class DraftError extends Error {}

/** The records one save writes, in order (media already saved; their paths given). */
export function buildCardRecords(
  draft: CardDraft,
  options: {
    media: SavedMedia;
    template: TemplateChoice | null;
    isNew: boolean;
    previousFields?: string | null;
  },
): BuiltCards {
  const { media, template, isNew } = options;
  const why = draft.why.trim();
  const audio = { audioFront: media.audioFront, audioBack: media.audioBack };
  let records: CardFields[];
  let templateId: string | null = null;
  switch (draft.mode) {
    case "qa": {
      const front = draft.front.trim();
      const back = draft.back.trim();
      records = [{ front, back, ...audio, why }];
      if (isNew && draft.reverse && front !== "" && back !== "") {
        records.push({
          front: back,
          back: front,
          audioFront: media.audioBack,
          audioBack: media.audioFront,
          why,
        });
      }
      break;
    }
    case "media":
      records = [
        { kind: "media", front: draft.front.trim(), back: draft.back.trim(), ...audio, why },
      ];
      break;
    case "choice":
    case "truefalse": {
      const kept = draft.options
        .map((o, i) => ({ text: o.trim(), i }))
        .filter((o) => o.text !== "");
      const correct = kept.findIndex((o) => o.i === draft.correctIndex);
      if (correct < 0) throw new DraftError("Choose the correct answer before saving.");
      records = [
        {
          kind: "choice",
          variant: draft.mode === "truefalse" ? "trueFalse" : "multiple",
          prompt: draft.choicePrompt.trim(),
          options: kept.map((o) => o.text),
          correctIndex: correct,
          ...audio,
          why,
        },
      ];
      break;
    }
    case "type":
      records = [
        {
          kind: "type",
          prompt: draft.typePrompt.trim(),
          answer: draft.typeAnswer.trim(),
          accepted: draft.aliases
            .split(/[\n;]/)
            .map((a) => a.trim())
            .filter((a) => a !== ""),
          ...audio,
          why,
        },
      ];
      break;
    case "slider":
      records = [
        {
          kind: "slider",
          question: draft.sliderQuestion.trim(),
          target: clampInt(draft.sliderTarget, 0, 100),
          tolerance: clampInt(draft.sliderTolerance, 0, 50),
          image: media.sliderImage,
          why,
        },
      ];
      break;
    case "template": {
      if (!template) throw new DraftError("Choose a template before saving.");
      const values = templateFieldValues(template.fields, draft.templateValues);
      templateId = template.id;
      records = [
        {
          kind: "template",
          templateId: template.id,
          templateName: template.name,
          values,
          front: renderTemplateSide(template, values, "front").trim(),
          back: renderTemplateSide(template, values, "back").trim(),
          ...audio,
          why,
        },
      ];
      break;
    }
    case "cloze": {
      const texts =
        isNew && draft.separate && countClozes(draft.clozeText) > 1
          ? splitClozeCards(draft.clozeText)
          : [draft.clozeText.trim()];
      records = texts.map((text) => ({ kind: "cloze", text, ...audio, why }));
      break;
    }
  }
  if (!isNew) records = records.map((r) => keepAudioExtras(r, options.previousFields));
  return { records, templateId };
}

/** After "Save + another": cloze keeps its text with clozes turned back into answers; Q/A starts empty. */
export function draftForAnother(
  draft: CardDraft,
  clozeAnswers: (text: string) => string,
): CardDraft {
  const next: CardDraft = { ...draft, audioFront: null, audioBack: null };
  if (draft.mode === "cloze") next.clozeText = clozeAnswers(draft.clozeText);
  if (draft.mode === "qa") {
    next.front = "";
    next.back = "";
    next.why = "";
  }
  return next;
}
