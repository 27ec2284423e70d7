// The importance presets and "Suspend" as one radio group, shared by the
// Queue's quick importance menu and the review session's Next & Priority.

import { type ImportanceChoice, priorityPresets } from "./priorityDialogRules";

export function ImportanceChoices(props: {
  name: string;
  value: ImportanceChoice;
  onChange: (choice: ImportanceChoice) => void;
}) {
  const choices: { key: ImportanceChoice; label: string }[] = [
    ...priorityPresets,
    { key: "suspend", label: "Suspend" },
  ];
  return (
    <div role="radiogroup" aria-label="Importance presets">
      {choices.map((c) => (
        <label key={c.key} className="small">
          <input
            type="radio"
            name={props.name}
            checked={props.value === c.key}
            onChange={() => props.onChange(c.key)}
          />
          {c.label}
        </label>
      ))}
    </div>
  );
}

/** "Advanced...", "Cancel" and "Apply" under the choices. */
export function ImportanceActions(props: {
  className: string;
  applyDisabled?: boolean;
  /** Focus starts on Apply, so that Enter applies at once. */
  focusApply?: boolean;
  onAdvanced: () => void;
  onCancel: () => void;
  onApply: () => void;
}) {
  return (
    <div className={props.className}>
      <button type="button" onClick={props.onAdvanced}>
        Advanced...
      </button>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
      <button
        type="button"
        className="primary"
        disabled={props.applyDisabled}
        onClick={props.onApply}
        ref={props.focusApply ? (b) => b?.focus() : undefined}
      >
        Apply
      </button>
    </div>
  );
}
