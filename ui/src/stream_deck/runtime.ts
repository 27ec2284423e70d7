// The page's side of the bridge: enabling it, answering each relayed command
// once, publishing command statuses when they change, and disabling it
// again. Holders share one runtime through a reference count; the last
// release disables the bridge, and a holder that comes after a full release
// always gets a fresh runtime.

import { invoke, listen } from "../platform";
import { streamDeckCommandEvent } from "./catalogue";
import { type BridgeCommandRequest, respondOnceToBridgeRequest } from "./execution";
import { collectSemanticCommandStatuses, subscribeSemanticRegistry } from "./registry";

export interface BridgeStatus {
  enabled: boolean;
  connected: boolean;
  protocolVersion: number;
  clientName: string | null;
  clientVersion: string | null;
  deviceName: string | null;
  lastError: string | null;
}

const publishDelayMs = 25;

function publishStatuses(): Promise<void> {
  return invoke("stream_deck_bridge_publish_status", {
    statuses: collectSemanticCommandStatuses(),
  });
}

export function getStreamDeckBridgeStatus(): Promise<BridgeStatus> {
  return invoke<BridgeStatus>("stream_deck_bridge_status");
}

/** New port and token, every connection closed; then one status publication. */
export async function reconnectStreamDeckBridge(): Promise<void> {
  await invoke<BridgeStatus>("stream_deck_bridge_reconnect");
  await publishStatuses();
}

interface Runtime {
  stop(): Promise<void>;
}

let pendingStop: Promise<void> | null = null;

export async function openBridgeRuntime(): Promise<Runtime> {
  if (pendingStop) await pendingStop;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let unlisten: (() => void) | null = null;
  let unsubscribe: (() => void) | null = null;
  let stopping: Promise<void> | null = null;

  const stop = (): Promise<void> => {
    if (stopping) return stopping;
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    try {
      unsubscribe?.();
    } catch (error) {
      console.warn("[stream-deck] state subscription cleanup failed:", error);
    }
    try {
      unlisten?.();
    } catch (error) {
      console.warn("[stream-deck] command listener cleanup failed:", error);
    }
    const disabling = invoke("stream_deck_bridge_set_enabled", { enabled: false }).then(
      () => undefined,
      () => undefined,
    );
    pendingStop = disabling;
    stopping = disabling.then(() => {
      if (pendingStop === disabling) pendingStop = null;
    });
    return stopping;
  };

  try {
    unlisten = await listen<BridgeCommandRequest>(streamDeckCommandEvent, (request) => {
      if (stopped) return;
      respondOnceToBridgeRequest(request)
        .then((response) => invoke("stream_deck_bridge_respond", { response }))
        .catch((error: unknown) => console.warn("[stream-deck] command response failed:", error));
    });
    if (stopped) unlisten();
    unsubscribe = subscribeSemanticRegistry(() => {
      if (stopped || timer !== null) return;
      timer = setTimeout(() => {
        timer = null;
        publishStatuses().catch(() => undefined);
      }, publishDelayMs);
    });
    await invoke("stream_deck_bridge_set_enabled", { enabled: true });
    await publishStatuses();
  } catch (error) {
    await stop();
    throw error;
  }
  return { stop };
}

// Reference counting of the shared runtime.
const holders = new Set<number>();
let wantedGeneration = 0;
let lastHolder = 0;
let current: { generation: number; runtime: Runtime } | null = null;
let opening: { generation: number; promise: Promise<Runtime | null> } | null = null;

function openFor(generation: number): Promise<Runtime | null> {
  const promise: Promise<Runtime | null> = openBridgeRuntime().then(
    (runtime) => {
      if (opening?.promise === promise) opening = null;
      if (holders.size === 0 || wantedGeneration !== generation) {
        void runtime.stop();
        return null;
      }
      current = { generation, runtime };
      return runtime;
    },
    (error: unknown) => {
      if (opening?.promise === promise) opening = null;
      throw error;
    },
  );
  opening = { generation, promise };
  return promise;
}

// Read through a function: `current` changes across awaits, which the
// compiler's narrowing does not see.
const currentGeneration = (): number | undefined => current?.generation;

function release(holder: number): void {
  if (!holders.delete(holder) || holders.size > 0) return;
  wantedGeneration++;
  const running = current;
  current = null;
  if (running) void running.runtime.stop();
}

/** Holds the bridge runtime; resolves with the function that lets go of it. */
export async function startStreamDeckBridge(): Promise<() => void> {
  if (holders.size === 0) wantedGeneration++;
  const generation = wantedGeneration;
  const holder = ++lastHolder;
  holders.add(holder);
  for (;;) {
    if (currentGeneration() === generation) break;
    if (current) {
      const old = current;
      current = null;
      await old.runtime.stop();
      continue;
    }
    const attempt = opening ?? { generation, promise: openFor(generation) };
    try {
      const runtime = await attempt.promise;
      if (runtime && currentGeneration() === generation) break;
    } catch (error) {
      if (attempt.generation === generation) {
        release(holder);
        throw error;
      }
    }
    // A holder released meanwhile may have moved the wanted generation on:
    // this call's generation is then abandoned.
    if (!holders.has(holder)) return () => undefined;
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    release(holder);
  };
}
