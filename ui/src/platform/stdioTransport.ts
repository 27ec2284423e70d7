// The test transport: a quorvale-stdio process speaking JSON lines. Node only;
// never bundled into the page.

import { type ChildProcessWithoutNullStreams, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { HostEventListeners, type Transport } from "./transport";

export interface Harness {
  transport: Transport;
  /** The XDG_DATA_HOME of the process; app data is in <dataHome>/com.quorvale.app. */
  dataHome: string;
  appDataDir: string;
  stop(): Promise<void>;
}

export interface HarnessOptions {
  dataHome?: string;
  env?: Record<string, string | undefined>;
  /** Keep the data folder after stop (a caller-provided folder is always kept). */
  keepData?: boolean;
}

export function stdioBinary(): string {
  return process.env.QV_STDIO_BIN ?? resolve(__dirname, "../../../build/quorvale-stdio");
}

export function startHarness(options: HarnessOptions = {}): Harness {
  const ownData = options.dataHome === undefined;
  const dataHome = options.dataHome ?? mkdtempSync(join(tmpdir(), "qv-harness-"));
  const child: ChildProcessWithoutNullStreams = spawn(stdioBinary(), [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, ...options.env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let nextId = 1;
  const pending = new Map<
    number,
    { resolve: (v: unknown) => void; reject: (e: unknown) => void }
  >();
  const listeners = new HostEventListeners();
  let exited = false;

  child.stderr.on("data", (chunk: Buffer) => process.stderr.write(chunk));
  // A host that died takes its pipe with it: the write fails, and the exit
  // below rejects what was waiting.
  child.stdin.on("error", () => undefined);
  createInterface({ input: child.stdout }).on("line", (line) => {
    const msg = JSON.parse(line) as {
      id?: number;
      ok?: unknown;
      err?: string;
      event?: string;
      payload?: unknown;
    };
    if (msg.event !== undefined) {
      listeners.emit(msg.event, msg.payload);
      return;
    }
    const waiter = msg.id === undefined ? undefined : pending.get(msg.id);
    if (!waiter || msg.id === undefined) return;
    pending.delete(msg.id);
    if (msg.err !== undefined) waiter.reject(msg.err);
    else waiter.resolve(msg.ok ?? null);
  });
  const done = new Promise<void>((res) =>
    child.on("exit", () => {
      exited = true;
      for (const w of pending.values()) w.reject("quorvale-stdio exited");
      pending.clear();
      res();
    }),
  );

  const transport: Transport = {
    invoke(cmd, args) {
      if (exited) return Promise.reject("quorvale-stdio exited");
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
    listen: (event, handler) => listeners.add(event, handler),
    // The harness answers scheme requests as a command; the answer becomes
    // the Response a web view's fetch would give.
    async fetchLocal(url, headers) {
      const answer = (await transport.invoke("scheme_request", { url, headers })) as {
        status: number;
        headers: Record<string, string>;
        bodyBase64: string;
      };
      return new Response(Buffer.from(answer.bodyBase64, "base64"), {
        status: answer.status,
        headers: answer.headers,
      });
    },
  };

  return {
    transport,
    dataHome,
    appDataDir: join(dataHome, "com.quorvale.app"),
    async stop() {
      if (!exited) {
        child.stdin.end();
        await done;
      }
      if (ownData && !options.keepData) rmSync(dataHome, { recursive: true, force: true });
    },
  };
}
