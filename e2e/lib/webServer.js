// A python3 http.server on loopback serving a folder, with every request
// path it answers recorded, so a test can serve pages to the program and
// check what a document asked for (a canary).

import { spawn } from "node:child_process";

export async function startWebServer(folder) {
  const child = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"], {
    cwd: folder,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const requests = [];
  child.stderr.setEncoding("utf8");
  let pending = "";
  child.stderr.on("data", (chunk) => {
    pending += chunk;
    const lines = pending.split("\n");
    pending = lines.pop() ?? "";
    for (const line of lines) {
      const m = /"([A-Z]+) (\S+) HTTP/.exec(line);
      if (m) requests.push({ method: m[1], path: m[2] });
    }
  });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = /port (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.once("exit", (code) => reject(new Error(`http.server exited with ${code}`)));
  });
  return {
    url: (path) => `http://127.0.0.1:${port}/${path.replace(/^\//, "")}`,
    requests,
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", resolve);
        child.kill();
      }),
  };
}
