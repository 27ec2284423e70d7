import { describe, expect, it } from "vitest";
import { dbSelect } from "../../storage/connection";
import { addTags, listObjectTags } from "../../storage/repositories/tags";
import { useHarness } from "../../test/harness";
import { saveNewCards, saveRewrite, VANISHED_CARD } from "./cardSave";

useHarness();

const place = { sourceId: null, parentId: null, deckId: null, locator: null };
const tagNames = async (id: string) => (await listObjectTags("item", id)).map((t) => t.name).sort();
const countItems = async (ids: string[]) =>
  Number(
    (
      await dbSelect<{ n: number }>(
        `SELECT COUNT(*) AS n FROM items WHERE id IN (${ids.map((_, i) => `$${i + 1}`).join(",")})`,
        ids,
      )
    )[0]?.n,
  );

describe("saving new cards", () => {
  it("writes every card with every tag, reusing a tag named in another letter case", async () => {
    await addTags("topic", "t-existing", ["BIO"]);
    const cards = [
      { id: "c-a", fields: '{"front":"Q","back":"A"}', templateId: null },
      { id: "c-b", fields: '{"front":"A","back":"Q"}', templateId: null },
    ];
    await saveNewCards(cards, { ...place, locator: '{"kind":"x"}' }, ["bio", " Bio ", " cell "]);
    const rows = await dbSelect<{ id: string; fields: string; locator: string; state: string }>(
      "SELECT id, fields, locator, state FROM items WHERE id IN ('c-a','c-b') ORDER BY id",
    );
    expect(rows).toEqual([
      { id: "c-a", fields: '{"front":"Q","back":"A"}', locator: '{"kind":"x"}', state: "new" },
      { id: "c-b", fields: '{"front":"A","back":"Q"}', locator: '{"kind":"x"}', state: "new" },
    ]);
    expect(await tagNames("c-a")).toEqual(["BIO", "cell"]);
    expect(await tagNames("c-b")).toEqual(["BIO", "cell"]);
    const bio = await dbSelect("SELECT id FROM tags WHERE name = 'bio' COLLATE NOCASE");
    expect(bio.length).toBe(1);

    // The same save again (an answer lost after the write) adds nothing.
    await saveNewCards(cards, place, ["bio", "cell"]);
    expect(await countItems(["c-a", "c-b"])).toBe(2);
  });

  it("writes nothing when one statement of the save fails", async () => {
    const cards = [
      { id: "c-ok", fields: '{"front":"1","back":"2"}', templateId: null },
      { id: "c-bad", fields: null as unknown as string, templateId: null },
    ];
    await expect(saveNewCards(cards, place, ["only-here"])).rejects.toBeTruthy();
    expect(await countItems(["c-ok", "c-bad"])).toBe(0);
    expect(await dbSelect("SELECT id FROM tags WHERE name = 'only-here'")).toEqual([]);
  });
});

describe("rewriting a card", () => {
  it("replaces the fields and brings the tags in line", async () => {
    await saveNewCards(
      [{ id: "c-r", fields: '{"front":"old","back":"b"}', templateId: null }],
      place,
      ["keep", "drop"],
    );
    await saveRewrite("c-r", '{"front":"new","back":"b"}', null, ["KEEP", "added"]);
    expect(
      (await dbSelect<{ fields: string }>("SELECT fields FROM items WHERE id = 'c-r'"))[0],
    ).toEqual({
      fields: '{"front":"new","back":"b"}',
    });
    expect(await tagNames("c-r")).toEqual(["added", "keep"]);
  });

  it("refuses a card that vanished and writes nothing", async () => {
    await expect(
      saveRewrite("c-gone", '{"front":"x","back":""}', null, ["ghost-tag"]),
    ).rejects.toThrow(VANISHED_CARD);
    expect(await dbSelect("SELECT id FROM tags WHERE name = 'ghost-tag'")).toEqual([]);
  });
});
