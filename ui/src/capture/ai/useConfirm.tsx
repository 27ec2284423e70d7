// A question asked in the program's own dialog and awaited: `ask` resolves
// true on the confirming button, false on Cancel or Escape.

import { type ReactNode, useCallback, useRef, useState } from "react";
import { ConfirmDialog } from "../../shell/ConfirmDialog";

export function useConfirm(confirmLabel = "Continue"): {
  ask: (question: string) => Promise<boolean>;
  dialog: ReactNode;
} {
  const [question, setQuestion] = useState<string | null>(null);
  const settle = useRef<((answer: boolean) => void) | null>(null);
  const answer = useCallback((value: boolean) => {
    settle.current?.(value);
    settle.current = null;
    setQuestion(null);
  }, []);
  const ask = useCallback((text: string) => {
    settle.current?.(false);
    setQuestion(text);
    return new Promise<boolean>((resolve) => {
      settle.current = resolve;
    });
  }, []);
  const dialog =
    question === null ? null : (
      <ConfirmDialog
        message={question}
        confirmLabel={confirmLabel}
        onCancel={() => answer(false)}
        onConfirm={() => answer(true)}
      />
    );
  return { ask, dialog };
}
