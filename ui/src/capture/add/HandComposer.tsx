// Pasted structured text as a source of its own. Until the learner types a
// title, the title follows the text's first line.

import { useState } from "react";
import { Composer } from "./Composer";
import { type CaptureResult, captureHand, handTitleOf } from "./sourceCapture";
import { useComposer } from "./useComposer";

export function HandComposer({ onCaptured }: { onCaptured: (result: CaptureResult) => void }) {
  const [text, setText] = useState("");
  // True while the title is the one derived from the text, not typed.
  const [titleDerived, setTitleDerived] = useState(true);
  const composer = useComposer();

  const submit = () =>
    composer.capture.run(async () => {
      const result = await captureHand(text, composer.title, composer.tags);
      if (!result) return;
      setText("");
      setTitleDerived(true);
      composer.clear();
      onCaptured(result);
    });

  return (
    <Composer
      {...composer.props({
        actionLabel: "Import text ▶",
        titlePlaceholder: "Title",
        onAction: submit,
        onTitle: (typed) => {
          composer.setTitle(typed);
          setTitleDerived(typed === "");
        },
      })}
    >
      <label className="add-field">
        <span className="add-field-label">Structured text</span>
        <textarea
          rows={10}
          value={text}
          onChange={(event) => {
            const next = event.target.value;
            setText(next);
            if (titleDerived) composer.setTitle(next.trim() === "" ? "" : handTitleOf(next));
          }}
        />
      </label>
    </Composer>
  );
}
