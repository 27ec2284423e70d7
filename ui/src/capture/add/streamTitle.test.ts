// The title of a new stream source from the provider's oEmbed answer, asked
// through the real host's fetch_url of a python3 http.server on loopback: a
// good answer gives its trimmed title; a 404, bad JSON or a refused port give
// the provider's plain name.

import { type ChildProcess, spawn } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { useHarness } from "../../test/harness";
import { streamTitle } from "./sourceCapture";

useHarness();

let server: ChildProcess;
let base = "";

/** A port nothing listens on: bound, read, and released. */
function closedPort(): Promise<number> {
  return new Promise((resolve) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address() as { port: number };
      s.close(() => resolve(port));
    });
  });
}

beforeAll(async () => {
  const folder = mkdtempSync(join(tmpdir(), "qv-oembed-"));
  writeFileSync(join(folder, "good.json"), JSON.stringify({ title: "  Moraines explained \n" }));
  writeFileSync(join(folder, "blank.json"), JSON.stringify({ title: "   " }));
  writeFileSync(join(folder, "bad.json"), "{ title: oops");
  server = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"], {
    cwd: folder,
  });
  const port = await new Promise<number>((resolve, reject) => {
    let out = "";
    server.stdout?.setEncoding("utf8");
    server.stdout?.on("data", (chunk: string) => {
      out += chunk;
      const m = /port (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    server.once("exit", (code) => reject(new Error(`http.server exited with ${code}`)));
  });
  base = `http://127.0.0.1:${port}`;
});

afterAll(() => {
  server?.kill();
});

const youtube = { provider: "youtube", videoId: "dQw4w9WgXcQ" } as const;
const vimeo = { provider: "vimeo", videoId: "76979871" } as const;

describe("stream titles from oEmbed", () => {
  it.each([
    ["good.json", youtube, "Moraines explained"],
    ["good.json", vimeo, "Moraines explained"],
    ["missing.json", youtube, "YouTube video"],
    ["bad.json", vimeo, "Vimeo video"],
    ["blank.json", youtube, "YouTube video"],
  ] as const)("%s for %s", async (file, ref, expected) => {
    const endpoint = `${base}/${file}`;
    const link = `https://example.test/${ref.videoId}`;
    expect(await streamTitle(ref, link, { youtube: endpoint, vimeo: endpoint })).toBe(expected);
  });

  it("falls back when the endpoint refuses the connection", async () => {
    const endpoint = `http://127.0.0.1:${await closedPort()}/oembed`;
    expect(
      await streamTitle(vimeo, "https://vimeo.com/1", { youtube: endpoint, vimeo: endpoint }),
    ).toBe("Vimeo video");
  });
});
