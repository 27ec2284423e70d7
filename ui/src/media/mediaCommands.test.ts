// The store commands straight through the real host: where a subpath may
// lead, and what a failed copy leaves behind.

import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { invoke } from "../platform";
import { useHarness } from "../test/harness";

const harness = useHarness();
const work = mkdtempSync(join(tmpdir(), "qv-media-cmd-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const media = () => join(harness.appDataDir, "media");

describe("media store commands", () => {
  it("refuses subpaths that are blank or leave the store, for every command", async () => {
    const cases: Array<[string, string]> = [
      ["", "invalid empty media path"],
      [" \t\u3000", "invalid empty media path"],
      ["..", "unsafe media path: .."],
      ["../x.png", "unsafe media path: ../x.png"],
      ["/tmp/x.png", "unsafe media path: /tmp/x.png"],
      ["C:\\x", "unsafe media path: C:\\x"],
      ["images\\..\\..\\x", "unsafe media path: images\\..\\..\\x"],
      ["images/C:x", "unsafe media path: images/C:x"],
      ["./x.png", "unsafe media path: ./x.png"],
    ];
    for (const [subpath, text] of cases) {
      await expect(invoke("save_media_file", { subpath, b64: "QUJD" }), subpath).rejects.toBe(text);
      await expect(invoke("save_text_file", { subpath, content: "x" }), subpath).rejects.toBe(text);
      await expect(
        invoke("copy_file", { src: "/etc/hostname", destSubpath: subpath }),
        subpath,
      ).rejects.toBe(text);
    }
    expect(existsSync(media())).toBe(false);
  });

  it("checks the base64 before the subpath, and names a missing argument", async () => {
    await expect(invoke("save_media_file", { subpath: "..", b64: "Q" })).rejects.toBe(
      "base64 decode: Invalid input length",
    );
    await expect(invoke("save_media_file", { subpath: "images/a.png" })).rejects.toBe(
      "invalid args `b64` for command `save_media_file`: command save_media_file missing required key b64",
    );
    expect(existsSync(media())).toBe(false);
  });

  it("makes the target folder before a copy of a missing source fails, leaving no file", async () => {
    await expect(
      invoke("copy_file", { src: join(work, "missing.pdf"), destSubpath: "pdfs/x.pdf" }),
    ).rejects.toBe("copy: No such file or directory (os error 2)");
    expect(readdirSync(join(media(), "pdfs"))).toEqual([]);
  });

  it("replaces a file saved twice at one subpath", async () => {
    await invoke("save_text_file", { subpath: "articles/a.html", content: "first, longer" });
    await invoke("save_text_file", { subpath: "articles/a.html", content: "second" });
    const file = join(media(), "articles", "a.html");
    expect(readFileSync(file, "utf8")).toBe("second");
    await invoke("save_media_file", { subpath: "articles/a.html", b64: "" });
    expect(readFileSync(file, "utf8")).toBe("");
    expect(readdirSync(join(media(), "articles"))).toEqual(["a.html"]);
  });
});
