import { describe, expect, it } from "vitest";
import {
  findActionForKey,
  listKeyConflicts,
  listShortcutGroups,
  setActionKey,
} from "../../shell/keybindings";
import type { SourceRow } from "../../storage/repositories/sources";
import { registerBuiltInReaders } from "./builtInReaders";
import { registerArticleReaderActions } from "./readerKeys";
import { getReader, listReaders, readersByExtension, registerReader } from "./readerRegistry";

registerBuiltInReaders();

const source = (type: string, fields: Partial<SourceRow> = {}): SourceRow => ({
  id: "s1",
  type,
  title: "T",
  path: null,
  url: null,
  meta: null,
  created: 1,
  modified: 1,
  ...fields,
});

const rootOf = (type: string, fields: Partial<SourceRow> = {}) =>
  getReader(type)?.rootLocator(source(type, fields));

describe("built-in readers", () => {
  it("are registered in their fixed order", () => {
    expect(listReaders().map((r) => r.type)).toEqual([
      "video",
      "pdf",
      "article",
      "stream",
      "audio",
      "image",
      "obsidian",
      "markdown",
      "book",
      "website",
      "hand",
    ]);
  });

  it.each([
    [
      "video",
      { path: "/home/u/a.mp4" },
      '{"file":"/home/u/a.mp4","kind":"video-root","position":0}',
    ],
    ["video", { path: "" }, null],
    ["pdf", { path: "pdfs/x.pdf" }, '{"file":"pdfs/x.pdf","kind":"pdf-root","page":1}'],
    ["audio", {}, null],
    [
      "stream",
      { meta: '{"provider":"youtube","videoId":"dQw4w9WgXcQ"}' },
      '{"provider":"youtube","videoId":"dQw4w9WgXcQ","kind":"stream-root","position":0}',
    ],
    ["stream", { meta: '{"provider":"dailymotion","videoId":"x"}' }, null],
    ["stream", { meta: "{" }, null],
    ["image", {}, '{"kind":"image-root"}'],
    [
      "markdown",
      { path: "markdown/n.MD" },
      '{"kind":"markdown-root","file":"markdown/n.MD","scrollTop":0,"frac":0}',
    ],
    ["markdown", { path: "articles/n.html" }, '{"kind":"article-root","scrollY":0}'],
    ["book", {}, '{"kind":"article-root","scrollY":0}'],
    ["hand", { meta: '{"text":"x"}' }, '{"kind":"hand-root"}'],
    [
      "obsidian",
      { meta: '{"vaultId":"v","vaultName":"Notes","relativePath":"a/b.md","contentHash":7}' },
      '{"kind":"obsidian-root","vaultId":"v","vaultName":"Notes","relativePath":"a/b.md","contentHash":"","scrollY":0}',
    ],
    [
      "obsidian",
      { meta: '{"vaultId":"v","vaultName":"","relativePath":"a.md"}' },
      '{"kind":"article-root","scrollY":0}',
    ],
    ["obsidian", { meta: "[" }, '{"kind":"article-root","scrollY":0}'],
  ])("%s %j has root %s", (type, fields, expected) => {
    expect(rootOf(type, fields)).toBe(expected);
  });

  it("maps extensions only to readers that import by path, a later one winning", () => {
    const probe = { type: "probe", label: "Probe", implemented: true, rootLocator: () => null };
    registerReader({
      ...probe,
      fileExtensions: ["pdf", "xyz"],
      importPath: async () => ({ source: source("probe") }),
    });
    expect(readersByExtension().get("xyz")?.type).toBe("probe");
    expect(readersByExtension().get("pdf")?.type).toBe("probe");
    registerReader({ ...probe, label: "Replaced" });
    expect(getReader("probe")?.label).toBe("Replaced");
    expect(listReaders().at(-1)?.type).toBe("probe");
    expect(readersByExtension().has("xyz")).toBe(false);
  });
});

describe("reader key tables", () => {
  it("register every reader context once, without conflicts", () => {
    const before = listShortcutGroups();
    registerArticleReaderActions();
    registerBuiltInReaders();
    expect(listShortcutGroups()).toEqual(before);
    expect(listKeyConflicts()).toEqual([]);
    expect(findActionForKey("Alt+z", ["reader.pdf"])?.id).toBe("pdf.tqCloze");
    expect(findActionForKey(",", ["reader.video"])?.id).toBe("video.frameBack");
    expect(findActionForKey("ArrowLeft", ["reader.audio"])?.label).toBe("Back 10s");
  });

  it("move one generic action in every reader through its group", () => {
    setActionKey("reader.extract", "x");
    for (const [context, id] of [
      ["reader.video", "video.extractPoint"],
      ["reader.pdf", "pdf.extract"],
      ["reader.hand", "hand.extract"],
      ["reader.article", "article.extract"],
      ["reader.stream", "stream.extract"],
      ["reader.audio", "audio.extract"],
    ] as const) {
      expect(findActionForKey("x", [context])?.id).toBe(id);
    }
  });
});
