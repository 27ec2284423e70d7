// Vitest helper: the python3 OpenRouter stand-in (e2e/tools/openrouter_mock.py)
// on loopback, with the page's API address pointed at it through a small
// in-memory local storage.

import { type ChildProcess, spawn } from "node:child_process";
import { resolve } from "node:path";
import { afterAll, beforeAll } from "vitest";

export interface MockReply {
  status?: number;
  body?: unknown;
  raw?: string;
  delay?: number;
  size?: number;
  location?: string;
}

export interface RecordedRequest {
  method: string;
  path: string;
  body: unknown;
  headers: Record<string, string>;
}

export interface OpenRouterMock {
  base: () => string;
  queue: (...replies: MockReply[]) => Promise<void>;
  log: () => Promise<RecordedRequest[]>;
  reset: () => Promise<void>;
}

class MemoryStorage {
  private values = new Map<string, string>();
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, String(value));
  }
  removeItem(key: string) {
    this.values.delete(key);
  }
  clear() {
    this.values.clear();
  }
}

export function installMemoryStorage(): MemoryStorage {
  const storage = new MemoryStorage();
  (globalThis as { localStorage?: unknown }).localStorage = storage;
  return storage;
}

export function useOpenRouterMock(): OpenRouterMock {
  let child: ChildProcess | null = null;
  let origin = "";
  const script = resolve(__dirname, "../../../e2e/tools/openrouter_mock.py");
  beforeAll(async () => {
    const started = spawn("python3", ["-u", script], { stdio: ["ignore", "pipe", "inherit"] });
    child = started;
    const port = await new Promise<number>((done, fail) => {
      let out = "";
      started.stdout?.setEncoding("utf8");
      started.stdout?.on("data", (chunk: string) => {
        out += chunk;
        const m = /port (\d+)/.exec(out);
        if (m) done(Number(m[1]));
      });
      started.once("exit", (code) => fail(new Error(`mock exited with ${code}`)));
    });
    origin = `http://127.0.0.1:${port}`;
    installMemoryStorage().setItem("quorvale_openrouter_api_base_v1", origin);
  });
  afterAll(() => {
    child?.kill();
  });
  const control = (path: string, body?: unknown) =>
    fetch(`${origin}${path}`, {
      method: body === undefined ? "GET" : "POST",
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then((r) => r.json());
  return {
    base: () => origin,
    queue: async (...replies) => {
      for (const reply of replies) await control("/__reply", reply);
    },
    log: () => control("/__log") as Promise<RecordedRequest[]>,
    reset: async () => {
      await control("/__reset", {});
    },
  };
}
