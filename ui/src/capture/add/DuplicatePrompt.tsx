// Asked after a single capture that looks like a source already in the
// collection: take the new one out again, or keep both.

import { useState } from "react";
import { deleteSource } from "../../storage/cascadeDelete";
import { duplicatePromptText } from "./sourceCapture";
import { errorMessage } from "./useCapture";

export interface DuplicateState {
  newSourceId: string;
  type: string;
  existingTitle: string;
}

export function DuplicatePrompt(props: {
  duplicate: DuplicateState;
  onUndone: () => void;
  onKeepBoth: (sourceId: string) => void;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const { duplicate } = props;
  const undo = async () => {
    setBusy(true);
    try {
      await deleteSource(duplicate.newSourceId);
      props.onUndone();
    } catch (failure) {
      setError(errorMessage(failure));
      setBusy(false);
    }
  };
  return (
    <div className="add-duplicate panel" role="alertdialog" aria-label="Possible duplicate">
      <h3>Possible duplicate</h3>
      <p>{duplicatePromptText({ type: duplicate.type, title: duplicate.existingTitle })}</p>
      <div className="add-composer-actions">
        <button type="button" disabled={busy} onClick={undo}>
          Undo import
        </button>
        <button
          type="button"
          className="primary"
          disabled={busy}
          onClick={() => props.onKeepBoth(duplicate.newSourceId)}
        >
          Keep both
        </button>
      </div>
      {error ? (
        <p className="add-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
