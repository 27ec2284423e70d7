// The program's transport. Calls go to the host through a bridge script that
// the host runs in a private script world of the top-level document only; the
// page and the bridge talk by window messages tagged __qv, and both ignore
// messages from any other window (frames included).

import { HostEventListeners, type Transport } from "./transport";

interface BridgeReply {
  __qv: "reply";
  id: number;
  ok?: string;
  err?: string;
}

declare global {
  interface Window {
    __qvHostEvent?: (name: string, payloadJson: string) => void;
    __qvBridgeReady?: boolean;
  }
}

export function webviewAvailable(): boolean {
  return typeof window !== "undefined" && window.location.protocol === "quorvale:";
}

export function createWebviewTransport(): Transport {
  let nextId = 1;
  const pending = new Map<
    number,
    { resolve: (v: unknown) => void; reject: (e: unknown) => void }
  >();
  const listeners = new HostEventListeners();

  window.addEventListener("message", (event: MessageEvent) => {
    if (event.source !== window) return;
    const data = event.data as BridgeReply | null;
    if (data?.__qv !== "reply") return;
    const waiter = pending.get(data.id);
    if (!waiter) return;
    pending.delete(data.id);
    if (typeof data.err === "string") waiter.reject(data.err);
    else waiter.resolve(data.ok === undefined ? null : JSON.parse(data.ok));
  });

  window.__qvHostEvent = (name: string, payloadJson: string) => {
    listeners.emit(name, JSON.parse(payloadJson) as unknown);
  };

  return {
    invoke(cmd, args) {
      // Written as JSON here: the bridge passes the text on, so a large
      // argument (a review log) is not cloned into the bridge's world first.
      let argsJson: string;
      try {
        argsJson = JSON.stringify(args);
      } catch (e) {
        return Promise.reject(`invalid args for command \`${cmd}\`: ${String(e)}`);
      }
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        window.postMessage({ __qv: "call", id, cmd, argsJson }, window.location.origin);
      });
    },
    listen: (event, handler) => listeners.add(event, handler),
  };
}
