// Entry points to the diagnostics module that load it only when needed:
// recording swallows every failure, copying reports one outcome.

import { writeClipboardText } from "./clipboard";
import type { DiagnosticInput } from "./diagnostics";

export function recordDiagnosticLater(input: DiagnosticInput): Promise<void> {
  return import("./diagnostics").then((m) => m.recordDiagnostic(input)).catch(() => undefined);
}

export type CopyDiagnosticsOutcome = "empty" | "copied" | "failed";

/** Reads the log and puts it on the clipboard; an empty log leaves the clipboard alone. */
export async function copyDiagnosticsToClipboard(): Promise<CopyDiagnosticsOutcome> {
  try {
    const { readDiagnosticLog } = await import("./diagnostics");
    const text = await readDiagnosticLog();
    if (text.trim() === "") return "empty";
    await writeClipboardText(text);
    return "copied";
  } catch {
    return "failed";
  }
}
