// One reader's OCR: the chosen prompt preset and model, at most one request
// at a time (a newer run, Cancel, a new source or closing the reader aborts
// it) and the draft/candidate state its results land in. The image reader,
// the PDF reader and the region panes drive OCR through this hook.

import { useCallback, useEffect, useRef, useState } from "react";
import { nextStrongerModel, storedOcrModel, storedTierOverrides } from "./ocrChoices";
import type { OcrResult } from "./openRouter";
import {
  dropOcrCandidate,
  type OcrDraft,
  type OcrDraftState,
  type OcrTexts,
  promoteOcrCandidate,
  receiveOcrResult,
  runOcrWorkflow,
} from "./workflow";

export interface OcrStart<R> {
  scope: "image" | "region";
  model?: string;
  isStrongerRerun?: boolean;
  picture: () => Promise<string | null>;
  texts?: OcrTexts;
  /** Builds the draft from a result (title rules and the topic it updates are the caller's). */
  makeDraft: (
    result: OcrResult,
    run: { model: string; promptPresetId: string; created: number },
  ) => OcrDraft<R>;
}

export interface OcrSession<R> {
  promptPresetId: string;
  setPromptPresetId: (id: string) => void;
  modelOverride: string;
  setModelOverride: (model: string) => void;
  /** The model a new run uses: the override, else the stored choice. */
  model: () => string;
  state: OcrDraftState<R>;
  setDraft: (draft: OcrDraft<R> | null) => void;
  running: boolean;
  start: (request: OcrStart<R>) => Promise<void>;
  cancel: () => void;
  reset: () => void;
  acceptCandidate: () => void;
  discardDraft: () => void;
  discardCandidate: () => void;
  reruns: (current: string) => { next: string | null; alternate: string | null };
}

export function useOcrSession<R>(options: {
  defaultPresetId: string;
  flash: (message: string) => void;
  confirm: (question: string) => Promise<boolean>;
}): OcrSession<R> {
  const [promptPresetId, setPromptPresetId] = useState(options.defaultPresetId);
  const [modelOverride, setModelOverride] = useState("");
  const [state, setState] = useState<OcrDraftState<R>>({ draft: null, candidate: null });
  const [running, setRunning] = useState(false);
  const controller = useRef<AbortController | null>(null);
  const opts = useRef(options);
  opts.current = options;

  const abortRunning = useCallback(() => {
    controller.current?.abort();
    controller.current = null;
  }, []);
  useEffect(() => abortRunning, [abortRunning]);

  const model = useCallback(() => modelOverride.trim() || storedOcrModel(), [modelOverride]);

  const start = useCallback(
    async (request: OcrStart<R>) => {
      abortRunning();
      const mine = new AbortController();
      controller.current = mine;
      setRunning(true);
      const outcome = await runOcrWorkflow({
        scope: request.scope,
        model: request.model ?? model(),
        promptPresetId,
        isStrongerRerun: request.isStrongerRerun ?? false,
        picture: request.picture,
        confirm: (q) => opts.current.confirm(q),
        flash: (m) => opts.current.flash(m),
        signal: mine.signal,
        texts: request.texts,
      });
      if (controller.current !== mine) return; // a newer run or a reset took over
      controller.current = null;
      setRunning(false);
      if (outcome.kind === "stopped") {
        opts.current.flash(outcome.message);
        return;
      }
      const draft = request.makeDraft(outcome.result, outcome);
      setState((s) => {
        opts.current.flash(s.draft === null ? "OCR draft ready" : "OCR rerun ready to compare");
        return receiveOcrResult(s, draft);
      });
    },
    [abortRunning, model, promptPresetId],
  );

  const cancel = useCallback(() => {
    if (!controller.current) return;
    abortRunning();
    setRunning(false);
    opts.current.flash("OCR canceled");
  }, [abortRunning]);

  const reset = useCallback(() => {
    abortRunning();
    setRunning(false);
    setState({ draft: null, candidate: null });
    setModelOverride("");
    setPromptPresetId(opts.current.defaultPresetId);
  }, [abortRunning]);

  return {
    promptPresetId,
    setPromptPresetId,
    modelOverride,
    setModelOverride,
    model,
    state,
    setDraft: (draft) => setState((s) => ({ ...s, draft })),
    running,
    start,
    cancel,
    reset,
    acceptCandidate: () => setState(promoteOcrCandidate),
    discardDraft: () => setState({ draft: null, candidate: null }),
    discardCandidate: () => setState(dropOcrCandidate),
    reruns: (current) => nextStrongerModel(current, storedTierOverrides()),
  };
}
