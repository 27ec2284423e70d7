// A backup row's "Restore" button and the confirmation it opens.

import { useState } from "react";
import { RestoreDialog, type RestoreTarget } from "./RestoreDialog";

export function RestoreButton(props: {
  target: RestoreTarget;
  flash: (text: string) => void;
  progress: (text: string | null) => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Restore
      </button>
      {open ? (
        <RestoreDialog
          target={props.target}
          onClose={() => setOpen(false)}
          flash={props.flash}
          progress={props.progress}
        />
      ) : null}
    </>
  );
}
