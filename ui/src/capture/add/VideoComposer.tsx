// A YouTube or Vimeo link as a stream source.

import { useState } from "react";
import { Composer, SubmitField } from "./Composer";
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
      <SubmitField
        label="Video link"
        value={link}
        placeholder="https://www.youtube.com/watch?v=… or https://vimeo.com/…"
        onChange={setLink}
        onSubmit={() => void submit()}
      />
    </Composer>
  );
}
