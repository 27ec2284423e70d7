// The python3 stand-in for the OpenRouter API (tools/openrouter_mock.py) on
// 127.0.0.1: queue scripted replies, read the recorded requests.

import { spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const script = join(dirname(fileURLToPath(import.meta.url)), "..", "tools", "openrouter_mock.py");

export async function startOpenRouterMock() {
  const child = spawn("python3", ["-u", script], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (c) => {
      out += c;
      const m = /port (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.once("exit", (code) => reject(new Error(`mock exited with ${code}`)));
  });
  const base = `http://127.0.0.1:${port}`;
  const control = (path, body) =>
    fetch(`${base}${path}`, { method: body === undefined ? "GET" : "POST", body: body === undefined ? undefined : JSON.stringify(body) }).then((r) => r.json());
  return {
    base,
    queue: async (...replies) => {
      for (const r of replies) await control("/__reply", r);
    },
    log: () => control("/__log"),
    reset: () => control("/__reset", {}),
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", resolve);
        child.kill();
      }),
  };
}
