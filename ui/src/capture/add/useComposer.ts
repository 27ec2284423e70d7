// The state every capture composer keeps besides its own input: the title,
// the tags and the running capture, cleared together after a success.

import { useState } from "react";
import type { ComposerProps } from "./Composer";
import { useCapture } from "./useCapture";

export function useComposer() {
  const [title, setTitle] = useState("");
  const [tags, setTags] = useState<string[]>([]);
  const capture = useCapture();
  const clear = () => {
    setTitle("");
    setTags([]);
  };
  /** The Composer's props for this state; `onTitle` may be given to watch typing. */
  const props = (
    own: Pick<ComposerProps, "actionLabel" | "titlePlaceholder" | "onAction"> &
      Partial<Pick<ComposerProps, "onTitle">>,
  ): Omit<ComposerProps, "children"> => ({
    title,
    onTitle: setTitle,
    tags,
    onTags: setTags,
    running: capture.running,
    error: capture.error,
    ...own,
  });
  return { title, setTitle, tags, capture, clear, props };
}
