// The page's media functions against the real host: files land in the store
// byte for byte, failures arrive as the host's texts, store files read back
// through the same asset addresses the window loads, and every write is
// mirrored into the backups unless media backup is off.

import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeEach, describe, expect, it, vi } from "vitest";
import { convertFileSrc, setTransport, type Transport } from "../platform";
import { dbExecute } from "../storage/connection";
import { useHarness } from "../test/harness";
import { makePdf, makePng } from "./mediaFixtures";
import { withEagerMirrorHeldBack } from "./mediaMirror";
import {
  appDataDirCached,
  fileOrMediaAssetUrl,
  importFileToMedia,
  mediaAssetUrl,
  mediaAssetUrlSync,
  pdffileUrl,
  readArticleFile,
  readMarkdownFile,
  saveArticleHtml,
  saveMarkdownText,
  saveMediaBase64,
  writeTextFile,
} from "./mediaStore";

const harness = useHarness();

// Every command the page sends (the SQL facility aside), recorded on the
// way to the real host.
const sent: string[] = [];
const recording: Transport = {
  invoke(cmd, args) {
    if (!cmd.startsWith("sql_")) sent.push(cmd);
    return harness.transport.invoke(cmd, args);
  },
  listen: (event, handler) => harness.transport.listen(event, handler),
  fetchLocal: (url, headers) => harness.transport.fetchLocal?.(url, headers) as Promise<Response>,
};
setTransport(recording);

const work = mkdtempSync(join(tmpdir(), "qv-media-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const UUID = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
const store = (subpath: string) => join(harness.appDataDir, "media", subpath);
const mirror = (subpath: string) => join(harness.appDataDir, "backups", "media", subpath);

async function setMediaBackup(value: string | null): Promise<void> {
  await dbExecute("DELETE FROM local_settings WHERE key = 'backup_include_media'");
  if (value !== null) {
    await dbExecute(
      "INSERT INTO local_settings(key, value, modified) VALUES ('backup_include_media', $1, 0)",
      [value],
    );
  }
}

beforeEach(async () => {
  await setMediaBackup(null);
  sent.length = 0;
});

describe("saving into the store", () => {
  it("stores a PNG sent as a data URL or as bare base64 byte for byte, mirrored", async () => {
    const png = readFileSync(makePng(work));
    const b64 = png.toString("base64");
    for (const text of [`data:image/png;base64,${b64}`, `\n${b64}  `]) {
      const subpath = await saveMediaBase64(text);
      expect(subpath).toMatch(new RegExp(`^images/${UUID}\\.png$`));
      expect(readFileSync(store(subpath)).equals(png)).toBe(true);
      expect(readFileSync(mirror(subpath)).equals(png)).toBe(true);
    }
    const audio = await saveMediaBase64(b64, "webm", "audio");
    expect(audio).toMatch(new RegExp(`^audio/${UUID}\\.webm$`));
    expect(sent).toEqual(Array(3).fill(["save_media_file", "mirror_media_file"]).flat());
  });

  it("rejects with the host's text and writes nothing for base64 that is not canonical", async () => {
    await expect(saveMediaBase64("QQ")).rejects.toBe("base64 decode: Invalid padding");
    await expect(saveMediaBase64("QR==")).rejects.toBe(
      "base64 decode: Invalid last symbol 82, offset 1.",
    );
    expect(sent).toEqual(["save_media_file", "save_media_file"]);
  });

  it("copies a chosen PDF into pdfs, and reports a missing source with the system's text", async () => {
    const pdf = makePdf(work);
    const subpath = await importFileToMedia(pdf, "pdfs", "pdf");
    expect(subpath).toMatch(new RegExp(`^pdfs/${UUID}\\.pdf$`));
    expect(readFileSync(store(subpath)).equals(readFileSync(pdf))).toBe(true);
    expect(readFileSync(mirror(subpath)).equals(readFileSync(pdf))).toBe(true);

    await expect(importFileToMedia(join(work, "gone.pdf"), "pdfs", "pdf")).rejects.toBe(
      "copy: No such file or directory (os error 2)",
    );
  });

  it("names Markdown copies by a kept or defaulted extension", async () => {
    for (const [given, kept] of [
      ["TXT", "txt"],
      ["Markdown", "markdown"],
      ["mdx", "md"],
      [undefined, "md"],
    ] as const) {
      const subpath = await saveMarkdownText("# Title\n", given);
      expect(subpath, String(given)).toMatch(new RegExp(`^markdown/${UUID}\\.${kept}$`));
      expect(await readMarkdownFile(subpath)).toBe("# Title\n");
    }
  });
});

describe("media backup switch", () => {
  it('sends no mirror command while backup_include_media is "false"', async () => {
    await setMediaBackup("false");
    const subpath = await saveArticleHtml("<p>off</p>");
    expect(sent).toEqual(["save_text_file"]);
    expect(existsSync(mirror(subpath))).toBe(false);
  });

  it("holds a bulk import's copies back and mirrors every file once it ends", async () => {
    const png = makePng(work);
    const stored = await withEagerMirrorHeldBack(async () => {
      const paths = await Promise.all([1, 2, 3].map(() => importFileToMedia(png, "images", "png")));
      for (const p of paths) expect(existsSync(mirror(p))).toBe(false);
      return paths;
    });
    expect(sent).not.toContain("mirror_media_file");
    await vi.waitFor(() => {
      for (const p of stored) expect(existsSync(mirror(p))).toBe(true);
    });
  });

  it("mirrors for any other stored value", async () => {
    await setMediaBackup("FALSE");
    const subpath = await saveArticleHtml("<p>on</p>");
    expect(sent).toEqual(["save_text_file", "mirror_media_file"]);
    expect(readFileSync(mirror(subpath), "utf8")).toBe("<p>on</p>");
  });

  it("keeps the write when the mirror cannot be made", async () => {
    // A file where the mirror's folder should be makes every mirror fail.
    const backups = join(harness.appDataDir, "backups");
    rmSync(backups, { recursive: true, force: true });
    writeFileSync(backups, "in the way");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    try {
      const subpath = await saveArticleHtml("<p>kept</p>");
      expect(readFileSync(store(subpath), "utf8")).toBe("<p>kept</p>");
      expect(warn).toHaveBeenCalledWith(
        "[media] eager mirror failed (will be caught by next backup sync):",
        expect.stringMatching(/^mirror media: /),
      );
    } finally {
      warn.mockRestore();
      rmSync(backups, { force: true });
    }
  });
});

describe("articles", () => {
  it("reads back a saved article and a rewrite of it, whose mirror copy follows", async () => {
    const subpath = await saveArticleHtml("<article>été ✓</article>");
    expect(subpath).toMatch(new RegExp(`^articles/${UUID}\\.html$`));
    expect(await readArticleFile(`media:${subpath}`)).toBe("<article>été ✓</article>");

    // Same length, other bytes: only a content comparison sees the change.
    await writeTextFile(subpath, "<article>ÉTÉ ✓</article>");
    expect(await readArticleFile(subpath)).toBe("<article>ÉTÉ ✓</article>");
    expect(readFileSync(mirror(subpath), "utf8")).toBe("<article>ÉTÉ ✓</article>");
  });

  it("fails a read of a missing file with the response status", async () => {
    await expect(readArticleFile("articles/missing.html")).rejects.toThrow(
      "read article file failed: 404",
    );
    await expect(readMarkdownFile("markdown/missing.md")).rejects.toThrow(
      "read markdown file failed: 404",
    );
  });
});

describe("addresses", () => {
  it("gives store files the asset address of their place in the app-data folder", async () => {
    expect(await appDataDirCached()).toBe(harness.appDataDir);
    const expected = convertFileSrc(`${harness.appDataDir}/media/images/a b.png`);
    expect(await mediaAssetUrl(" media:images\\a b.png ")).toBe(expected);
    expect(await fileOrMediaAssetUrl("images/a b.png")).toBe(expected);
    expect(await fileOrMediaAssetUrl("/films/x.mp4")).toBe(convertFileSrc("/films/x.mp4"));
    for (const unsafe of ["media:../x", "/etc/passwd", "C:\\x", "images/"]) {
      await expect(mediaAssetUrl(unsafe), unsafe).rejects.toThrow("Unsafe media path");
      expect(() => mediaAssetUrlSync(unsafe), unsafe).toThrow("Unsafe media path");
    }
  });

  it("answers the same address at once once the app-data folder is known", async () => {
    await appDataDirCached();
    for (const ref of [" media:images\\a b.png ", "media:media/x.png", "audio/c.ogg"]) {
      expect(mediaAssetUrlSync(ref), ref).toBe(await mediaAssetUrl(ref));
    }
  });

  it("names a pdffile by its absolute path or by rel: and its media path", () => {
    expect(pdffileUrl("/home/me/a b.pdf")).toBe("pdffile://localhost/?p=%2Fhome%2Fme%2Fa%20b.pdf");
    expect(pdffileUrl("C:\\Docs\\a.pdf")).toBe("pdffile://localhost/?p=C%3A%5CDocs%5Ca.pdf");
    expect(pdffileUrl("pdfs/a&b.pdf")).toBe("pdffile://localhost/?p=rel%3Apdfs%2Fa%26b.pdf");
  });
});
