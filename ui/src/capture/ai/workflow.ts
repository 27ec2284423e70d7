// The OCR workflow shared by the image reader and the PDF readers and region
// panes: the draft/candidate state of results, and one OCR run from the key
// check through consent, cost warnings and the request to a result or the
// text that explains why nothing came back.

import { ocrCostWarnings } from "./modelCatalog";
import {
  ocrConsentGiven,
  ocrConsentQuestion,
  ocrModelOrDefault,
  ocrPrompt,
  recordOcrConsent,
} from "./ocrChoices";
import { isAbortError, type OcrResult, openRouterErrorMessage, runOcr } from "./openRouter";
import { readOpenRouterKey } from "./openRouterKey";

/** Longest side and pixel count of a picture sent for OCR. */
export const OCR_MAX_SIDE = 2400;
export const OCR_MAX_PIXELS = 4_000_000;

export interface OcrDraft<Region = unknown> {
  mode: "image" | "region";
  region: Region | null;
  /** The topic this draft will update, or null for a new one. */
  existingTopic: { id: string; title: string } | null;
  title: string;
  text: string;
  language: string | null;
  warnings: string[];
  model: string;
  promptPresetId: string;
  created: number;
}

export interface OcrDraftState<Region = unknown> {
  draft: OcrDraft<Region> | null;
  candidate: OcrDraft<Region> | null;
}

export const EMPTY_OCR_STATE: OcrDraftState = { draft: null, candidate: null };

/** The first result becomes the draft; a later one the candidate shown beside it. */
export function receiveOcrResult<R>(
  state: OcrDraftState<R>,
  result: OcrDraft<R>,
): OcrDraftState<R> {
  return state.draft === null
    ? { draft: result, candidate: null }
    : { ...state, candidate: result };
}

export function promoteOcrCandidate<R>(state: OcrDraftState<R>): OcrDraftState<R> {
  return state.candidate === null ? state : { draft: state.candidate, candidate: null };
}

export function dropOcrCandidate<R>(state: OcrDraftState<R>): OcrDraftState<R> {
  return { ...state, candidate: null };
}

export { ocrModelOrDefault };

export const NO_KEY_TEXT = "Add an OpenRouter key in Settings -> AI & OCR";

export interface OcrRunRequest {
  scope: "image" | "region";
  model: string;
  promptPresetId: string;
  isStrongerRerun: boolean;
  /** The picture as a PNG data URL within the OCR limits, or null when it cannot be made. */
  picture: () => Promise<string | null>;
  /** Asks the learner; false sends nothing. */
  confirm: (question: string) => Promise<boolean>;
  flash: (message: string) => void;
  signal: AbortSignal;
  /** A reader's own wording: the consent question and the text for a picture that cannot be made. */
  texts?: OcrTexts;
}

export interface OcrTexts {
  consent?: (model: string) => string;
  noPicture?: string;
}

export type OcrRunOutcome =
  | { kind: "result"; result: OcrResult; model: string; promptPresetId: string; created: number }
  | { kind: "stopped"; message: string };

const stopped = (message: string): OcrRunOutcome => ({ kind: "stopped", message });

/** One OCR run; never throws. An abort at any point ends as "OCR canceled". */
export async function runOcrWorkflow(request: OcrRunRequest): Promise<OcrRunOutcome> {
  const model = ocrModelOrDefault(request.model);
  try {
    const key = await readOpenRouterKey();
    if (key === null) return stopped(NO_KEY_TEXT);
    if (!ocrConsentGiven()) {
      const question = (request.texts?.consent ?? ocrConsentQuestion)(model);
      if (!(await request.confirm(question))) return stopped("OCR canceled");
      recordOcrConsent();
    }
    const warnings = ocrCostWarnings({
      model,
      scope: request.scope,
      isStrongerRerun: request.isStrongerRerun,
    });
    const toConfirm = warnings.filter((w) => w.requiresConfirmation);
    if (toConfirm.length > 0) {
      const question = `${toConfirm.map((w) => w.message).join("\n")}\nContinue?`;
      if (!(await request.confirm(question))) return stopped("OCR canceled before sending");
    }
    const first = warnings.find((w) => !w.requiresConfirmation);
    if (first) request.flash(first.message);
    if (request.signal.aborted) return stopped("OCR canceled");
    const picture = await request.picture();
    if (picture === null) return stopped(request.texts?.noPicture ?? "Could not prepare image");
    const result = await runOcr({
      apiKey: key,
      imageDataUrl: picture,
      model,
      prompt: ocrPrompt(request.promptPresetId),
      signal: request.signal,
    });
    if (!result.text.trim()) return stopped("OCR returned no text");
    return {
      kind: "result",
      result,
      model,
      promptPresetId: request.promptPresetId,
      created: Date.now(),
    };
  } catch (error) {
    if (isAbortError(error) || request.signal.aborted) return stopped("OCR canceled");
    return stopped(openRouterErrorMessage(error, "OCR failed."));
  }
}

/** A draft from a result: the reader gives where it belongs and its title. */
export function ocrDraftFrom<R>(
  result: OcrResult,
  run: { model: string; promptPresetId: string; created: number },
  place: Pick<OcrDraft<R>, "mode" | "region" | "existingTopic" | "title">,
): OcrDraft<R> {
  return {
    ...place,
    text: result.text,
    language: result.language,
    warnings: result.warnings ?? [],
    model: run.model,
    promptPresetId: run.promptPresetId,
    created: run.created,
  };
}
