// The name asked for when a study plan is saved or renamed: the program's
// own dialog (never the browser's prompt), Enter saves, Escape cancels.

import { useState } from "react";
import { DialogFrame } from "../../shell/ConfirmDialog";

export function PlanNameDialog(props: {
  initial: string;
  onCancel: () => void;
  onSave: (name: string) => void;
}) {
  const [name, setName] = useState(props.initial);
  const save = () => props.onSave(name);
  return (
    <DialogFrame
      label="Plan name"
      onCancel={props.onCancel}
      actions={
        <>
          <button type="button" onClick={props.onCancel}>
            Cancel
          </button>
          <button type="button" className="primary" onClick={save}>
            Save
          </button>
        </>
      }
    >
      <label className="plan-name-field">
        Plan name
        <input
          data-autofocus
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") save();
          }}
        />
      </label>
    </DialogFrame>
  );
}
