// Entry points to the diagnostics module that load it only when needed:
// recording swallows every failure, copying reports one outcome.

import { writeClipboardText } from "./clipboard";
import type { DiagnosticInput } from "./diagnostics";

export function recordDiagnosticLater(input: DiagnosticInput): Promise<void> {
  return import("./diagnostics").then((m) => m.recordDiagnostic(input)).catch(() => undefined);
}

export type CopyDiagnosticsOutcome = "empty" | "copied" | "failed";

class EmptyLog extends Error {}

/**
 * Reads the log and puts it on the clipboard; an empty log leaves the
 * clipboard alone. Call it straight from a click: the clipboard write starts
 * before the log is read, while the click still allows it.
 */
export async function copyDiagnosticsToClipboard(): Promise<CopyDiagnosticsOutcome> {
  const text = import("./diagnostics").then((m) => m.readDiagnosticLog());
  const nonEmpty = text.then((t) => {
    if (t.trim() === "") throw new EmptyLog();
    return t;
  });
  try {
    await writeClipboardText(nonEmpty);
    return "copied";
  } catch {
    const read = await nonEmpty.then(
      () => "read" as const,
      (error: unknown) => (error instanceof EmptyLog ? ("empty" as const) : ("failed" as const)),
    );
    return read === "empty" ? "empty" : "failed";
  }
}
