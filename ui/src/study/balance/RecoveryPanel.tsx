// The last-resort recovery panel: a preview of the mature-review overflow
// that would move, and a dialog that backs up, then moves it once the word
// is typed.

import { useState } from "react";
import { counted } from "../scheduling/counted";
import type { KeyValueStore } from "../scheduling/sessionCounters";
import {
  latestDayPhrase,
  previewRecovery,
  recoveryWordTyped,
  runRecoveryWithBackup,
} from "./balanceTools";
import { ConfirmDialog } from "./ConfirmDialog";
import { RECOVERY_CONFIRM_WORD, type RecoveryPlan } from "./recovery";

export function RecoveryPanel(props: {
  store: KeyValueStore;
  onDone: (message: string) => Promise<void>;
}) {
  const [plan, setPlan] = useState<RecoveryPlan | null>(null);
  const [word, setWord] = useState("");
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const preview = async () => {
    const result = await previewRecovery();
    if (result.ok) {
      setWord("");
      setPlan(result.preview);
      setError(null);
    } else setError(result.message);
  };

  const run = async () => {
    setWorking(true);
    try {
      const message = await runRecoveryWithBackup(word, props.store);
      setPlan(null);
      await props.onDone(message);
    } finally {
      setWorking(false);
    }
  };

  const lines = plan
    ? [
        `Cards to move: ${plan.moveCount}`,
        `Days over target: ${plan.overLimitDays}`,
        `Latest moved due day: ${latestDayPhrase(plan.latestDayOffset)}`,
        ...(plan.remainingOverLimit > 0
          ? [
              `${counted(plan.remainingOverLimit, "card")} will remain over target because they are fixed non-review load.`,
            ]
          : []),
        ...(plan.severe ? [] : ["The severe review spike is no longer present."]),
      ]
    : [];

  return (
    <details className="study-recovery">
      <summary>Last-resort recovery</summary>
      <p>
        <strong>Severe mature-review spike detected</strong>
      </p>
      <p className="muted small">
        Recovery creates a backup, then postpones only mature review-card overflow. It does not
        change topics, new cards, learning steps, grades, or FSRS memory fields.
      </p>
      <button type="button" onClick={() => void preview()}>
        Preview recovery
      </button>
      {error ? <p className="study-message">{error}</p> : null}
      {plan ? (
        <ConfirmDialog
          title="Recover mature review backlog?"
          lines={lines}
          action="Back up and recover"
          working={working}
          disabled={!plan.severe || plan.moveCount === 0 || !recoveryWordTyped(word)}
          onCancel={() => setPlan(null)}
          onConfirm={() => void run()}
        >
          <label className="study-recovery-word">
            Type {RECOVERY_CONFIRM_WORD} to enable
            <input
              value={word}
              aria-label={`Type ${RECOVERY_CONFIRM_WORD} to enable`}
              onChange={(e) => setWord(e.target.value)}
            />
          </label>
        </ConfirmDialog>
      ) : null}
    </details>
  );
}
