// @vitest-environment jsdom
// The article reader's writes against the real host: checked topic batches,
// revisions in order, bookmarks, and HTML files imported as articles.

import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { deleteSource } from "../../storage/cascadeDelete";
import { insertSource } from "../../storage/repositories/sources";
import { insertTopic, listChildTopics } from "../../storage/repositories/topics";
import { useHarness } from "../../test/harness";
import {
  createBookmark,
  deleteBookmark,
  listBookmarks,
  renameBookmark,
} from "../bookmarks/bookmarks";
import { builtInReaders } from "../frame/builtInReaders";
import { queueArticleRevision, writePreflightedArticleTopicBatch } from "./articleWrites";

const harness = useHarness();

describe("checked topic batches", () => {
  it("writes nothing when an order is not finite, repeats under one parent, or a parent is refused", async () => {
    const source = await insertSource({ type: "article", title: "Batch" });
    const root = await insertTopic({ source_id: source.id, title: "root" });
    const topic = (id: string, parent: string | null, order: number) => ({
      id,
      source_id: source.id,
      parent_id: parent,
      title: id,
      sort_order: order,
    });
    const asked: (string | null)[] = [];
    const allow = (parent: string | null) => {
      asked.push(parent);
      return parent === root.id;
    };
    expect(
      await writePreflightedArticleTopicBatch([topic("a", root.id, Number.NaN)], allow),
    ).toBeNull();
    expect(
      await writePreflightedArticleTopicBatch(
        [topic("b", root.id, 1), topic("c", root.id, 1)],
        allow,
      ),
    ).toBeNull();
    expect(
      await writePreflightedArticleTopicBatch([topic("d", root.id, 0), topic("e", null, 1)], allow),
    ).toBeNull();
    expect(await listChildTopics(root.id)).toEqual([]);
    // Parents inside the batch are not asked about; the same order under two parents is fine.
    asked.length = 0;
    const written = await writePreflightedArticleTopicBatch(
      [topic("f", root.id, 0), topic("g", "f", 0), topic("h", root.id, 1)],
      allow,
    );
    expect(written?.map((t) => t.id)).toEqual(["f", "g", "h"]);
    expect(asked).toEqual([root.id]);
  });
});

describe("revisions", () => {
  it("land in the order they were queued, a failed one not stopping the next", async () => {
    const landed: string[] = [];
    let chain: Promise<unknown> = Promise.resolve();
    const save = (html: string) =>
      new Promise<string>((resolve, reject) =>
        setTimeout(
          () => (html === "bad" ? reject(new Error("disk full")) : resolve(html)),
          html === "one" ? 30 : 1,
        ),
      );
    const failures: string[] = [];
    for (const html of ["one", "bad", "three"]) {
      chain = queueArticleRevision(chain, html, save, (r) => {
        landed.push(r);
      }).catch((e: Error) => failures.push(e.message));
    }
    await chain;
    expect(landed).toEqual(["one", "three"]);
    expect(failures).toEqual(["disk full"]);
  });
});

describe("bookmarks", () => {
  it("are listed oldest first, renamed, deleted, and gone with their source", async () => {
    const source = await insertSource({ type: "article", title: "Marked" });
    const first = await createBookmark({
      source_id: source.id,
      title: "10%",
      locator: '{"kind":"article-pos","frac":0.1,"scrollY":100}',
    });
    await new Promise((r) => setTimeout(r, 3));
    const second = await createBookmark({
      source_id: source.id,
      title: "50%",
      locator: '{"kind":"article-pos","frac":0.5,"scrollY":500}',
    });
    await renameBookmark(first.id, "Intro");
    expect((await listBookmarks(source.id)).map((b) => b.title)).toEqual(["Intro", "50%"]);
    await deleteBookmark(second.id);
    expect((await listBookmarks(source.id)).map((b) => b.id)).toEqual([first.id]);
    await deleteSource(source.id);
    expect(await listBookmarks(source.id)).toEqual([]);
  });
});

describe("HTML files imported as articles", () => {
  const importHtml = (name: string, bytes: Buffer) => {
    const dir = join(harness.appDataDir, "incoming");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, name), bytes);
    const article = builtInReaders.find((r) => r.type === "article");
    return article?.importPath?.(join(dir, name)) ?? Promise.reject(new Error("no import"));
  };
  const stored = (path: string | null) =>
    readFileSync(join(harness.appDataDir, "media", path ?? ""), "utf8");
  const words = "Glaciers carve valleys, leave moraines and feed rivers. ".repeat(20);

  it("decodes a page saved in its own charset and keeps its readable article", async () => {
    const page = `<html><head><meta charset="windows-1252"><title>Caf\xe9 notes</title></head><body><nav>menu</nav><article><h1>Caf\xe9 notes</h1><p>Na\xefve caf\xe9 ${words}</p><p>${words}</p></article></body></html>`;
    const { source } = await importHtml("cafe.html", Buffer.from(page, "latin1"));
    expect(source).toMatchObject({ type: "article", title: "Café notes", meta: '{"scrollY":0}' });
    const text = stored(source.path);
    expect(text.startsWith("<!DOCTYPE html>\n")).toBe(true);
    expect(text).toContain("Naïve café");
    expect(text).toContain('<style id="bw-reader-overrides"></style>');
  });

  it("keeps a page without a readable article whole, sanitised, named by its file", async () => {
    const { source } = await importHtml(
      "tiny.htm",
      Buffer.from("<p>short</p><script>alert(1)</script>"),
    );
    expect(source.title).toBe("tiny.htm");
    const text = stored(source.path);
    expect(text).toContain("short");
    expect(text).not.toContain("<script");
  });
});
