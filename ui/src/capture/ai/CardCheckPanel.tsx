// The card editor's AI check: at most one check at a time, aborted by a
// newer run or by any change of the draft, which also clears its result.

import { useEffect, useRef, useState } from "react";
import type { CardQualityResult } from "./cardQualityCheck";
import type { CardQualityInput } from "./cardQualityInput";
import { modelDisplayName } from "./modelCatalog";
import { storedOcrModel } from "./ocrChoices";
import { checkCardQuality, isAbortError, openRouterErrorMessage } from "./openRouter";
import { readOpenRouterKey } from "./openRouterKey";

const VERDICTS: Record<CardQualityResult["overall"], string> = {
  good: "Good",
  likely_weak: "Likely weak",
  needs_attention: "Needs attention",
};

type CheckState =
  | { kind: "idle" }
  | { kind: "running"; model: string }
  | { kind: "done"; model: string; result: CardQualityResult }
  | { kind: "failed"; model: string; error: string }
  | { kind: "no-key" };

export function CardCheckPanel(props: {
  input: CardQualityInput;
  enabled: boolean;
  draftKey: unknown;
}) {
  const [state, setState] = useState<CheckState>({ kind: "idle" });
  const controller = useRef<AbortController | null>(null);

  // Any change of the draft aborts a running check and clears the result.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the draft itself is the trigger
  useEffect(() => {
    controller.current?.abort();
    controller.current = null;
    setState({ kind: "idle" });
  }, [props.draftKey]);
  useEffect(() => () => controller.current?.abort(), []);

  const run = async () => {
    controller.current?.abort();
    const mine = new AbortController();
    controller.current = mine;
    const model = storedOcrModel();
    setState({ kind: "running", model });
    try {
      const apiKey = await readOpenRouterKey();
      if (mine.signal.aborted) return;
      if (!apiKey) {
        setState({ kind: "no-key" });
        return;
      }
      const result = await checkCardQuality({
        apiKey,
        model,
        card: props.input,
        signal: mine.signal,
      });
      if (controller.current === mine) setState({ kind: "done", model, result });
    } catch (error) {
      if (isAbortError(error) || mine.signal.aborted) return;
      if (controller.current === mine) {
        setState({
          kind: "failed",
          model,
          error: openRouterErrorMessage(error, "AI card check failed."),
        });
      }
    } finally {
      if (controller.current === mine) controller.current = null;
    }
  };

  const label =
    state.kind === "running"
      ? "Checking..."
      : state.kind === "done"
        ? "Recheck card"
        : "Check card";
  return (
    <section className="card-check" aria-label="AI check">
      <button
        type="button"
        disabled={!props.enabled || state.kind === "running"}
        onClick={() => void run()}
      >
        {label} <span className="ai-credit-mark">uses AI credits</span>
      </button>
      {state.kind === "no-key" ? (
        <p className="muted small">
          Add an OpenRouter key in Settings &gt; AI &amp; OCR to run the AI check.
        </p>
      ) : null}
      {state.kind === "done" || state.kind === "failed" ? (
        <div className="card-check-result">
          <p className="small">AI check - {modelDisplayName(state.model)}</p>
          <p>
            <strong>
              {state.kind === "done" ? VERDICTS[state.result.overall] : "AI check unavailable"}
            </strong>
            {state.kind === "done" ? ` ${state.result.score}` : ""}
          </p>
          {state.kind === "done" ? (
            <>
              <p className="muted small">{state.result.why_it_matters}</p>
              {state.result.issues.length === 0 ? (
                <p className="small">No obvious quality issues found.</p>
              ) : (
                <ul className="card-check-issues">
                  {state.result.issues.map((issue) => (
                    <li key={issue.id} className="small">
                      {issue.severity} {issue.title} - {issue.detail}
                    </li>
                  ))}
                </ul>
              )}
              {state.result.suggested_repairs.length > 0 ? (
                <>
                  <p className="small">Repairs</p>
                  <ul className="card-check-repairs">
                    {state.result.suggested_repairs.map((r) => (
                      <li key={r} className="small">
                        {r}
                      </li>
                    ))}
                  </ul>
                </>
              ) : null}
            </>
          ) : (
            <p className="card-editor-error small">{state.error}</p>
          )}
        </div>
      ) : null}
    </section>
  );
}
