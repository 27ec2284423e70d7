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
