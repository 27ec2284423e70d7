// The "Aa" button of the plain text surfaces: font size, line spacing and,
// in the reader form, reading width and theme, all in the shared reading
// style.

import { useEffect, useRef, useState } from "react";
import { StylePopover } from "../article/ArticlePanels";
import type { ReaderStyle } from "./readerStyle";

export interface ReaderTypographyButtonProps {
  readerStyle: ReaderStyle;
  patchReaderStyle: (patch: Partial<Omit<ReaderStyle, "version">>) => void;
  title?: string;
  mode?: "reader" | "typography";
}

export function ReaderTypographyButton(props: ReaderTypographyButtonProps) {
  const { readerStyle, patchReaderStyle, title = "Text reading settings", mode = "reader" } = props;
  const [open, setOpen] = useState(false);
  const holder = useRef<HTMLDivElement>(null);

  // A press outside the button and its popover closes it.
  useEffect(() => {
    if (!open) return;
    const onDown = (event: PointerEvent) => {
      if (!holder.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("pointerdown", onDown);
    return () => window.removeEventListener("pointerdown", onDown);
  }, [open]);

  return (
    <div className="article-menu" ref={holder}>
      <button type="button" title={title} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        Aa
      </button>
      {open ? (
        <StylePopover
          style={readerStyle}
          onChange={patchReaderStyle}
          mode={mode}
          widthLabel="Reading width"
        />
      ) : null}
    </div>
  );
}
