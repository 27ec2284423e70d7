// The reader frame's extract delete against the real host: what it reports as
// removed reaches past the loaded list, a refused delete changes nothing, and
// the kept rows bring everything back.

import { describe, expect, it } from "vitest";
import { dbSelect } from "../../storage/connection";
import { insertItem } from "../../storage/repositories/items";
import { insertSource } from "../../storage/repositories/sources";
import { insertTopic } from "../../storage/repositories/topics";
import { useHarness } from "../../test/harness";
import {
  deleteExtract,
  deleteFailureText,
  deleteQuestion,
  restoreDeletedExtract,
} from "./extractDelete";

useHarness();

const dump = async (sourceId: string) => [
  await dbSelect("SELECT * FROM topics WHERE source_id = $1 ORDER BY id", [sourceId]),
  await dbSelect("SELECT * FROM items WHERE source_id = $1 ORDER BY id", [sourceId]),
  await dbSelect("SELECT * FROM topic_locator_index WHERE source_id = $1 ORDER BY topic_id", [
    sourceId,
  ]),
];

describe("deleting an extract from the frame", () => {
  it("reports nested extracts and cards that were never loaded, and undo restores the rows", async () => {
    const src = await insertSource({ type: "pdf", title: "Atlas", path: "pdfs/a.pdf" });
    const root = await insertTopic({
      source_id: src.id,
      title: "Atlas",
      locator: '{"file":"pdfs/a.pdf","kind":"pdf-root","page":1}',
    });
    const alpha = await insertTopic({
      source_id: src.id,
      parent_id: root.id,
      title: "Alpha",
      locator: '{"file":"pdfs/a.pdf","page":3}',
    });
    const beta = await insertTopic({
      source_id: src.id,
      parent_id: alpha.id,
      title: "Beta",
      locator: '{"file":"pdfs/a.pdf","page":40}',
    });
    const gamma = await insertTopic({ source_id: src.id, parent_id: beta.id, title: "Gamma" });
    const card = await insertItem({
      source_id: src.id,
      parent_id: gamma.id,
      fields: '{"kind":"cloze","text":"{{c1::ice}}"}',
    });
    const before = await dump(src.id);

    const outcome = await deleteExtract(alpha, [root, alpha]);
    expect(outcome.removedTopicIds.sort()).toEqual([alpha.id, beta.id, gamma.id].sort());
    expect(outcome.removedCardIds).toEqual([card.id]);
    expect((await dump(src.id))[0]).toEqual([root]);

    await restoreDeletedExtract(outcome);
    expect(await dump(src.id)).toEqual(before);
  });

  it("reports a refused delete as blocked and leaves every row", async () => {
    const src = await insertSource({ type: "article", title: "Corrupt" });
    const root = await insertTopic({
      source_id: src.id,
      title: "root",
      locator: '{"kind":"article-root","scrollY":0}',
    });
    const extract = await insertTopic({ source_id: src.id, parent_id: root.id, title: "extract" });
    // A second root of the same source below the extract: deleting it would take the parent too.
    await insertTopic({
      source_id: src.id,
      parent_id: extract.id,
      title: "stray root",
      locator: '{"kind":"article-root","scrollY":0}',
    });
    const before = await dump(src.id);
    const failure = await deleteExtract(extract, [root, extract]).catch((e: unknown) => e);
    expect(deleteFailureText(failure)).toMatch(
      new RegExp(`^Delete blocked: Refusing to delete topic ${extract.id}: `),
    );
    expect(await dump(src.id)).toEqual(before);
  });

  it.each([
    [new Error(""), "Delete failed"],
    ["atomic-sql: disk I/O error", "Delete blocked: atomic-sql: disk I/O error"],
    [{}, "Delete failed"],
  ])("words the failure %j", (error, text) => {
    expect(deleteFailureText(error)).toBe(text);
  });

  it("quotes at most 80 characters of the label in its question", () => {
    const topic = { id: "t", title: "", content: "x".repeat(100), locator: null } as never;
    expect(deleteQuestion(topic)).toBe(
      `Delete "${"x".repeat(80)}"?\n\nThis removes the extract, nested extracts, and cards under it.`,
    );
  });
});
