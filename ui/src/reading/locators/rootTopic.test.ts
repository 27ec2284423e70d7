import { describe, expect, it } from "vitest";
import { dbExecute } from "../../storage/connection";
import { insertSource } from "../../storage/repositories/sources";
import { getTopic, insertTopic } from "../../storage/repositories/topics";
import { setSetting } from "../../storage/settings";
import { collectionPath, sqliteCli } from "../../storage/testSupport";
import { useHarness } from "../../test/harness";
import { builtInReaders } from "../frame/builtInReaders";
import { loadExtractWindow } from "../frame/pdfMarkerWindow";
import type { ReaderDescriptor } from "../frame/readerTypes";
import { loadAncestorChain } from "../frame/topicAncestors";
import { ensureRootTopic, ensureRootTopics } from "./rootTopic";

const harness = useHarness();
const reader = (type: string) => builtInReaders.find((r) => r.type === type) as ReaderDescriptor;
const cli = (sql: string) => sqliteCli(collectionPath(harness.appDataDir), sql).trim();

describe("root topics", () => {
  it("two requests at once make one root and move the loose topics under it", async () => {
    const pdf = await insertSource({ type: "pdf", title: "Atlas", path: "pdfs/atlas.pdf" });
    const loose = await insertTopic({ source_id: pdf.id, title: "loose note" });
    let asked = 0;
    const options = {
      resolveCreateSortOrder: async () => {
        asked += 1;
        return 4.5;
      },
    };
    const [a, b] = await Promise.all([
      ensureRootTopic(pdf, reader("pdf"), options),
      ensureRootTopic(pdf, reader("pdf"), options),
    ]);
    expect(a?.id).toBeDefined();
    expect(b?.id).toBe(a?.id);
    expect(asked).toBe(1);
    expect(
      cli(
        `SELECT title, locator, is_root, sort_order, parent_id IS NULL FROM topics WHERE source_id = '${pdf.id}' AND is_root = 1;`,
      ),
    ).toBe('Atlas|{"file":"pdfs/atlas.pdf","kind":"pdf-root","page":1}|1|4.5|1');
    expect((await getTopic(loose.id))?.parent_id).toBe(a?.id);
    // settled: a later call finds the stored root
    expect((await ensureRootTopic(pdf, reader("pdf")))?.id).toBe(a?.id);
  });

  it("resolves an old collection's two roots to the older one, equal times to the smaller id", async () => {
    const src = await insertSource({ type: "article", title: "Old" });
    const root = '{"kind":"article-root","scrollY":0}';
    await dbExecute(
      "INSERT INTO topics(id, source_id, title, locator, is_root, created) VALUES ('r-b', $1, 'b', $2, 1, 50), ('r-c', $1, 'c', $2, 1, 50), ('r-a', $1, 'a', $2, 1, 60)",
      [src.id, root],
    );
    expect((await ensureRootTopic(src, reader("article")))?.id).toBe("r-b");
  });

  it.each([
    { what: "a sort order of null", order: async () => null },
    { what: "a sort order that is no finite number", order: async () => Number.POSITIVE_INFINITY },
    {
      what: "a failing sort order",
      order: async (): Promise<number> => {
        throw new Error("no space");
      },
    },
  ])("creates nothing on $what", async ({ order }) => {
    const src = await insertSource({ type: "hand", title: "Refused", meta: '{"text":"x"}' });
    expect(
      await ensureRootTopic(src, reader("hand"), { resolveCreateSortOrder: order }),
    ).toBeNull();
    expect(cli(`SELECT count(*) FROM topics WHERE source_id = '${src.id}';`)).toBe("0");
  });

  it("gives no root to a stream of another provider or a source without a reader", async () => {
    const src = await insertSource({
      type: "stream",
      title: "Clip",
      meta: '{"provider":"dailymotion","videoId":"x"}',
    });
    expect(await ensureRootTopic(src, reader("stream"))).toBeNull();
    expect(await ensureRootTopic(src, undefined)).toBeNull();
    expect(cli(`SELECT count(*) FROM topics WHERE source_id = '${src.id}';`)).toBe("0");
  });
});

describe("root topics of many sources at once", () => {
  it("makes what one request each would make: the stored root, a new one, or none", async () => {
    const folder = await insertTopic({ title: "Imported" });
    const kept = await insertSource({ type: "article", title: "Kept" });
    const stored = await ensureRootTopic(kept, reader("article"));
    const atlas = await insertSource({ type: "pdf", title: "Atlas", path: "pdfs/atlas.pdf" });
    const loose = await insertTopic({ source_id: atlas.id, title: "loose note" });
    const plain = await insertSource({ type: "image", title: "Plain", path: "images/p.png" });
    const clip = await insertSource({
      type: "stream",
      title: "Clip",
      meta: '{"provider":"dailymotion","videoId":"x"}',
    });
    const [a, b, c, d] = await ensureRootTopics([
      { source: kept, descriptor: reader("article"), parentId: folder.id },
      { source: atlas, descriptor: reader("pdf"), parentId: folder.id, sortOrder: 2 },
      { source: plain, descriptor: reader("image") },
      { source: clip, descriptor: reader("stream") },
    ]);
    expect(a?.id).toBe(stored?.id);
    expect(d).toBeNull();
    expect(
      cli(
        `SELECT title, locator, is_root, sort_order, parent_id = '${folder.id}', priority FROM topics WHERE id = '${b?.id}';`,
      ),
    ).toBe(`Atlas|{"file":"pdfs/atlas.pdf","kind":"pdf-root","page":1}|1|2.0|1|0.5`);
    expect((await getTopic(loose.id))?.parent_id).toBe(b?.id);
    expect(cli(`SELECT parent_id IS NULL, is_root FROM topics WHERE id = '${c?.id}';`)).toBe("1|1");
    // The pdf's root and its index row, as a single request leaves them.
    expect((await ensureRootTopic(atlas, reader("pdf")))?.id).toBe(b?.id);
    expect(cli(`SELECT count(*) FROM topic_locator_index WHERE topic_id = '${b?.id}';`)).toBe("1");
  });
});

describe("around the reading place", () => {
  it("walks the ancestors up to the root, stopping at a cycle or another source", async () => {
    const src = await insertSource({ type: "article", title: "Chain" });
    const other = await insertSource({ type: "article", title: "Other" });
    const root = await insertTopic({
      source_id: src.id,
      title: "root",
      locator: '{"kind":"article-root","scrollY":0}',
    });
    const a = await insertTopic({ source_id: src.id, parent_id: root.id, title: "a" });
    const b = await insertTopic({ source_id: src.id, parent_id: a.id, title: "b" });
    const c = await insertTopic({ source_id: src.id, parent_id: b.id, title: "c" });
    const titles = async (id: string) => {
      const t = (await getTopic(id)) as NonNullable<Awaited<ReturnType<typeof getTopic>>>;
      return (await loadAncestorChain(t, root.id, src.id)).map((x) => x.title);
    };
    expect(await titles(c.id)).toEqual(["a", "b"]);
    const foreign = await insertTopic({ source_id: other.id, title: "foreign" });
    await dbExecute("UPDATE topics SET parent_id = $1 WHERE id = $2", [foreign.id, a.id]);
    expect(await titles(c.id)).toEqual(["a", "b"]);
    await dbExecute("UPDATE topics SET parent_id = $1 WHERE id = $2", [c.id, a.id]);
    expect(await titles(c.id)).toEqual(["a", "b"]);
  });

  it("loads the pages nearby, or every page when the settings say so", async () => {
    const src = await insertSource({ type: "pdf", title: "Pages", path: "pdfs/p.pdf" });
    for (const page of [1, 3, 9, 40]) {
      await insertTopic({
        source_id: src.id,
        title: `p${page}`,
        locator: JSON.stringify({ file: "pdfs/p.pdf", page }),
      });
    }
    const pages = async () =>
      (await loadExtractWindow(src.id, '{"file":"pdfs/p.pdf","kind":"pdf-root","page":3}')).map(
        (t) => t.title,
      );
    expect(await pages()).toEqual(["p1", "p3", "p9"]);
    await setSetting("pdf_extract_page_radius", "1");
    expect(await pages()).toEqual(["p3"]);
    await setSetting("pdf_extract_page_radius", "500");
    expect(await pages()).toEqual(["p1", "p3", "p9", "p40"]);
    await setSetting("pdf_extract_page_radius", "0");
    await setSetting("pdf_extract_scope", "all");
    expect(await pages()).toEqual(["p1", "p3", "p9", "p40"]);
  });
});
