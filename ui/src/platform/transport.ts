// How calls reach the host. Two transports exist: the web view's message
// bridge inside the program, and the quorvale-stdio harness in tests.

export type HostEventHandler = (payload: unknown) => void;

export interface Transport {
  /** Resolves with the command's JSON result; rejects with its one-line failure text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a host event; the returned function unsubscribes. */
  listen(event: string, handler: HostEventHandler): () => void;
  /**
   * Loads an address of the host's own schemes (asset, pdffile). Absent where
   * the page's fetch reaches them itself (the web view).
   */
  fetchLocal?(url: string, headers: Record<string, string>): Promise<Response>;
}

let installed: Transport | null = null;

export function setTransport(transport: Transport | null): void {
  installed = transport;
}

export function currentTransport(): Transport {
  if (installed) return installed;
  throw new Error("no host transport: the page is not running inside Quorvale");
}

/** A failure from the host is its text; anything else is turned into text. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Host-event subscriptions by event name, shared by both transports. */
export class HostEventListeners {
  private readonly byEvent = new Map<string, Set<HostEventHandler>>();

  add(event: string, handler: HostEventHandler): () => void {
    let set = this.byEvent.get(event);
    if (!set) {
      set = new Set();
      this.byEvent.set(event, set);
    }
    set.add(handler);
    return () => {
      set?.delete(handler);
    };
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.byEvent.get(event) ?? [])]) handler(payload);
  }
}
