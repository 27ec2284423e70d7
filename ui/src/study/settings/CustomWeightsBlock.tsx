// The expert block of the Settings section "Algorithm (FSRS-6)": the 21
// weights as editable text, stored as soon as they read as a valid list.

import { useState } from "react";
import { failureText } from "../../platform";
import { writeClipboardText } from "../../shell/clipboard";
import type { AppSettings, UpdateSetting } from "../../shell/settings";
import {
  customWeightsActive,
  DEFAULT_FSRS_WEIGHTS,
  formatCustomWeights,
  parseCustomWeights,
} from "./fsrsOptimizer";

export function CustomWeightsBlock(props: { settings: AppSettings; onUpdate: UpdateSetting }) {
  const { settings, onUpdate } = props;
  const stored = settings.fsrsWeights;
  const [text, setText] = useState(() =>
    formatCustomWeights(customWeightsActive(stored) && stored ? stored : DEFAULT_FSRS_WEIGHTS),
  );
  const [error, setError] = useState<string | null>(null);

  // A failed write shows its cause where a parse error would.
  const store = (weights: number[] | null) => {
    onUpdate("fsrsWeights", weights).catch((e) => setError(failureText(e)));
  };

  const edit = (next: string) => {
    setText(next);
    const parsed = parseCustomWeights(next);
    if (!parsed.ok) {
      setError(parsed.error);
      return;
    }
    setError(null);
    store(parsed.weights);
  };

  const reset = () => {
    setText(formatCustomWeights(DEFAULT_FSRS_WEIGHTS));
    setError(null);
    store(null);
  };

  return (
    <details className="settings-expert-block">
      <summary className="muted small settings-expert-summary">
        Expert: custom W parameters (21 values)
      </summary>
      <textarea
        aria-label="Custom W parameters"
        rows={4}
        spellCheck={false}
        value={text}
        onChange={(event) => edit(event.target.value)}
      />
      <div className="muted small">
        Comma-separated list of 21 float values. Paste optimised weights from the FSRS optimizer, or
        leave as defaults. Changes apply from the next review.
      </div>
      {error ? <div className="small">{error}</div> : null}
      {!error && customWeightsActive(stored) ? (
        <div className="small">Custom weights active</div>
      ) : null}
      <button type="button" onClick={reset}>
        Reset to defaults
      </button>
      <button
        type="button"
        onClick={() =>
          void writeClipboardText(text).catch((e) => console.warn("[settings] copy failed", e))
        }
      >
        Copy to clipboard
      </button>
    </details>
  );
}
