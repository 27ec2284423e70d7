// A YouTube or Vimeo link as a stream source.

import { useState } from "react";
import { Composer } from "./Composer";
import { type CaptureResult, captureStream } from "./sourceCapture";
import { useComposer } from "./useComposer";

export function VideoComposer({ onCaptured }: { onCaptured: (result: CaptureResult) => void }) {
  const [link, setLink] = useState("");
  const composer = useComposer();

  const submit = () =>
    composer.capture.run(async () => {
      const result = await captureStream(link, composer.title, composer.tags);
      setLink("");
      composer.clear();
      onCaptured(result);
    });

  return (
    <Composer
      {...composer.props({
        actionLabel: "Import video ▶",
        titlePlaceholder: "Title (optional — taken from the video)",
        onAction: submit,
      })}
    >
      <label className="add-field">
        <span className="add-field-label">Video link</span>
        <input
          value={link}
          placeholder="https://www.youtube.com/watch?v=… or https://vimeo.com/…"
          onChange={(event) => setLink(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void submit();
            }
          }}
        />
      </label>
    </Composer>
  );
}
