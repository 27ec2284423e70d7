// Running one command request relayed by the bridge and turning every
// outcome into an answer: accepted with the handler's state, or a status
// with its message. Grades, and any command that changes data, run strictly
// one at a time: a second press while the first is being saved is "busy".

import { findSemanticCommand, STREAM_DECK_PROTOCOL_VERSION } from "./catalogue";
import { notifySemanticRegistry, resolveSemanticHandler } from "./registry";

export interface BridgeCommandRequest {
  version: number;
  requestId: string;
  commandId: string;
}

export type BridgeResponseStatus = "accepted" | "error" | "unknown" | "unavailable" | "busy";

export interface BridgeResponse {
  version: number;
  requestId: string;
  commandId: string;
  status: BridgeResponseStatus;
  message?: string;
  state?: string | null;
}

const busyClasses = new Set<string>();
let mutatingInFlight = 0;

function busyClassOf(id: string): string | null {
  return id.startsWith("review.grade") ? "review-grade" : null;
}

export async function executeSemanticCommand(
  request: BridgeCommandRequest,
): Promise<BridgeResponse> {
  const answer = (
    status: BridgeResponseStatus,
    extra: { message?: string; state?: string | null },
  ) => ({
    version: STREAM_DECK_PROTOCOL_VERSION,
    requestId: request.requestId,
    commandId: request.commandId,
    status,
    ...extra,
  });
  if (request.version !== STREAM_DECK_PROTOCOL_VERSION)
    return answer("error", { message: "incompatible protocol version" });
  const entry = findSemanticCommand(request.commandId);
  if (!entry) return answer("unknown", { message: "unknown semantic command" });
  const unavailable = () => answer("unavailable", { message: entry.availability.requires });
  const first = resolveSemanticHandler(entry.id);
  if (!first) return unavailable();
  const busyClass = busyClassOf(entry.id);
  if (busyClass && busyClasses.has(busyClass))
    return answer("busy", { message: "a review grade is already being committed" });
  if (entry.mutatesData && mutatingInFlight > 0)
    return answer("busy", {
      message: "another mutating Quorvale command is still being committed",
    });

  // Marked before the first await, so that a request right behind this one
  // sees it.
  if (busyClass) busyClasses.add(busyClass);
  if (entry.mutatesData) mutatingInFlight++;
  try {
    const current = resolveSemanticHandler(entry.id);
    if (!current || current !== first) return unavailable();
    await current.handler.execute();
    notifySemanticRegistry();
    return answer("accepted", { state: current.handler.state?.() ?? null });
  } catch {
    return answer("error", { message: "Quorvale could not complete this command" });
  } finally {
    if (busyClass) busyClasses.delete(busyClass);
    if (entry.mutatesData) mutatingInFlight = Math.max(0, mutatingInFlight - 1);
  }
}

const answers = new Map<string, Promise<BridgeResponse>>();
const rememberedAnswers = 128;

/** The same answer for a request id the host relays again; it runs once. */
export function respondOnceToBridgeRequest(request: BridgeCommandRequest): Promise<BridgeResponse> {
  const known = answers.get(request.requestId);
  if (known) return known;
  const promise = executeSemanticCommand(request);
  answers.set(request.requestId, promise);
  while (answers.size > rememberedAnswers) {
    const oldest = answers.keys().next().value;
    if (oldest === undefined) break;
    answers.delete(oldest);
  }
  return promise;
}
