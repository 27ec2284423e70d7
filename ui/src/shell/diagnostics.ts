// Privacy-safe diagnostics entries for the host's bounded log: a fixed event,
// an area id, an error kind and stack frames reduced to bare identifiers.
// No message text, content, URL or path leaves this module. Loaded on demand
// by the error screens; recording never fails its caller.

import { invoke } from "../platform";

export type DiagnosticEvent =
  | "render_failure"
  | "updater_check_failure"
  | "storage_startup_failure"
  | "updater_install_failure";

export interface DiagnosticUpdaterState {
  event: string;
  channel: string;
  targetVersion?: string;
  stage?: string;
  progressPercent?: number;
}

export interface DiagnosticEntryInput {
  area: string;
  event: string;
  errorKind: string;
  frames: string[];
  updater?: DiagnosticUpdaterState;
}

export interface DiagnosticInput {
  event: DiagnosticEvent;
  area: string;
  error: unknown;
  componentStack?: string | null;
  updater?: DiagnosticUpdaterState;
}

const areaTable: Record<string, string> = {
  app: "app",
  study: "study",
  queue: "queue",
  contents: "contents",
  add: "add",
  "weak areas": "weak_areas",
  weak_areas: "weak_areas",
  stats: "stats",
  settings: "settings",
  decks: "decks",
  "welcome screen": "welcome",
  welcome: "welcome",
  "image occlusion editor": "image_occlusion",
  image_occlusion: "image_occlusion",
  updater: "updater",
  "storage startup": "storage_startup",
  storage_startup: "storage_startup",
};

const errorKinds = new Set([
  "Error",
  "TypeError",
  "RangeError",
  "ReferenceError",
  "SyntaxError",
  "URIError",
  "EvalError",
  "AggregateError",
  "DOMException",
]);

const maxFrames = 24;
const identifierPath = /^[A-Za-z_$][A-Za-z0-9_$]*(?:\.[A-Za-z_$][A-Za-z0-9_$]*)*/;

export function diagnosticArea(label: string): string {
  return areaTable[label.trim().toLowerCase()] ?? "app";
}

export function diagnosticErrorKind(error: unknown): string {
  if (!(error instanceof Error)) return "NonErrorThrow";
  return errorKinds.has(error.name) ? error.name : "Error";
}

function startsWithLineBreak(text: string): boolean {
  return text === "" || text.startsWith("\n") || text.startsWith("\r\n");
}

/**
 * The frame lines of an error's stack. V8 starts the stack with the header
 * "<name>: <message>" and frames "at name (url:line:col)"; WebKit's engine
 * has no header and writes frames as "name@url:line:col", so a stack whose
 * first line is such a frame is taken whole. Anything else yields nothing,
 * which keeps message text out.
 */
function stackBody(error: unknown): string {
  if (!(error instanceof Error) || typeof error.stack !== "string") return "";
  const stack = error.stack;
  const headers = error.message ? [`${error.name}: ${error.message}`, error.name] : [error.name];
  for (const header of headers) {
    if (stack.startsWith(header) && startsWithLineBreak(stack.slice(header.length))) {
      return stack.slice(header.length);
    }
  }
  const firstLine = stack.split(/\r?\n/, 1)[0] ?? "";
  const leaksMessage = error.message !== "" && firstLine.includes(error.message);
  return firstLine.includes("@") && !leaksMessage ? stack : "";
}

function dropPrefix(text: string): string {
  return text.replace(/^(?:async|new)\s+/, "");
}

/** The identifier path of one stack or component-stack line, if it names one. */
function frameOf(rawLine: string): string | null {
  const line = rawLine.trim();
  if (line.startsWith("at ")) {
    const rest = dropPrefix(line.slice(3));
    const match = identifierPath.exec(rest);
    if (!match) return null;
    const after = rest.slice(match[0].length).trimStart();
    return after === "" || after.startsWith("(") ? match[0] : null;
  }
  const at = line.indexOf("@");
  if (at > 0) {
    const name = dropPrefix(line.slice(0, at).trim());
    const match = identifierPath.exec(name);
    return match && match[0] === name ? name : null;
  }
  return null;
}

export function diagnosticFrames(error: unknown, componentStack?: string | null): string[] {
  const text = `${stackBody(error)}\n${componentStack ?? ""}`;
  const frames: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const frame = frameOf(line);
    if (frame === null) continue;
    frames.push(frame);
    if (frames.length >= maxFrames) break;
  }
  return frames;
}

export function diagnosticEntry(input: DiagnosticInput): DiagnosticEntryInput {
  const entry: DiagnosticEntryInput = {
    area: diagnosticArea(input.area),
    event: input.event,
    errorKind: diagnosticErrorKind(input.error),
    frames: diagnosticFrames(input.error, input.componentStack),
  };
  if (input.updater) entry.updater = input.updater;
  return entry;
}

export function appendDiagnosticEntry(entry: DiagnosticEntryInput): Promise<void> {
  return invoke<void>("append_diagnostic_log", { entry });
}

export function readDiagnosticLog(): Promise<string> {
  return invoke<string>("read_diagnostic_log");
}

export async function recordDiagnostic(input: DiagnosticInput): Promise<void> {
  try {
    await appendDiagnosticEntry(diagnosticEntry(input));
  } catch {
    // Diagnostics never surface a failure of their own.
  }
}
