// The optimizer block of the Settings section "Algorithm (FSRS-6)": fits the
// weights to the review log, then recommends a target retention.

import { useEffect, useState } from "react";
import { failureText } from "../../platform";
import type { AppSettings, UpdateSetting } from "../../shell/settings";
import { showUndoToast } from "../../shell/undoStack";
import {
  loadOptimizerState,
  MIN_OPTIMIZER_REVIEWS,
  type OptimizerState,
  optimizerCountLine,
  optimizerNudge,
  recommendationLine,
  runFsrsOptimizer,
  targetRetentionSetText,
} from "./fsrsOptimizer";

export function FsrsOptimizerBlock(props: { settings: AppSettings; onUpdate: UpdateSetting }) {
  const { settings, onUpdate } = props;
  const [state, setState] = useState<OptimizerState | null>(null);
  const [running, setRunning] = useState(false);
  const [report, setReport] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);

  useEffect(() => {
    let cancelled = false;
    loadOptimizerState().then(
      (loaded) => {
        if (!cancelled) setState(loaded);
      },
      (error) => console.warn("[settings] reading the optimizer state failed", error),
    );
    return () => {
      cancelled = true;
    };
  }, []);

  const optimize = async () => {
    if (running) return;
    setRunning(true);
    setReport(null);
    setNote(null);
    try {
      const run = await runFsrsOptimizer(settings.fsrsEnableShortTerm, (w) =>
        onUpdate("fsrsWeights", w),
      );
      setReport(run.report);
      showUndoToast(run.toast);
      if (run.ok) {
        setNote(run.recommendationNote);
        setState({
          count: run.lastOptimized,
          lastOptimized: run.lastOptimized,
          recommended: run.recommended,
        });
      }
    } catch (error) {
      setReport(`Error: ${error instanceof Error ? error.message : String(error)}`);
    } finally {
      setRunning(false);
    }
  };

  const takeRecommended = async (r: number) => {
    try {
      await onUpdate("fsrsRetention", r);
      setNote(targetRetentionSetText(r));
    } catch (error) {
      setNote(`Error: ${failureText(error)}`);
    }
  };

  const count = state?.count ?? null;
  const nudge = !running && state ? optimizerNudge(state.count, state.lastOptimized) : null;
  const recommended = state?.recommended ?? null;
  const line =
    recommended === null ? null : recommendationLine(recommended, settings.fsrsRetention);

  return (
    <div className="fsrs-optimizer-block">
      <div className="muted small">{optimizerCountLine(count)}</div>
      <button
        type="button"
        className="primary"
        disabled={running || count === null || count < MIN_OPTIMIZER_REVIEWS}
        onClick={() => void optimize()}
      >
        {running ? "Optimizing…" : "Optimize parameters"}
      </button>
      {running ? (
        <div className="muted small">
          Running gradient descent, then a workload simulation — this may take a minute or two for
          large collections…
        </div>
      ) : null}
      {nudge ? <div className="small">{nudge}</div> : null}
      {report ? <div className="small">{report}</div> : null}
      {line && recommended !== null ? (
        <div className="small">
          {line.text}{" "}
          {line.inUse ? (
            <span>✓ in use</span>
          ) : (
            <button type="button" onClick={() => void takeRecommended(recommended)}>
              Use recommended
            </button>
          )}
        </div>
      ) : null}
      {note ? <div className="muted small">{note}</div> : null}
    </div>
  );
}
