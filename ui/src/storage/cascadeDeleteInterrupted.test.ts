// A cascade delete cut short by the host dying or by writes being refused
// (as on a full disk) leaves the collection exactly as it was. The host runs
// under a file-size limit: past it the kernel either ends the process
// (SIGXFSZ) or, with that signal ignored, refuses the write (EFBIG), partway
// through writing the delete's transaction.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { failureText } from "../platform";
import { startHarness } from "../platform/stdioTransport";
import { deleteSource } from "./cascadeDelete";
import { dbExecute } from "./connection";
import { startLimitedHarness, withHost } from "./interruptedHost";
import { checkCollectionFile, collectionPath, dumpTables } from "./testSupport";

const dataHome = mkdtempSync(join(tmpdir(), "qv-interrupted-"));
const file = collectionPath(join(dataHome, "com.quorvale.app"));
const startLimited = (limitKb: number, ignoreSignal: boolean) =>
  startLimitedHarness(dataHome, limitKb, ignoreSignal);

let before: Record<string, string>;

beforeAll(async () => {
  await withHost(startHarness({ dataHome }), async () => {
    await dbExecute(
      "INSERT INTO sources(id, type, title, path) VALUES ('big', 'pdf', 'Big', 'pdfs/big.pdf')",
    );
    await dbExecute(
      `INSERT INTO topics(id, source_id, title, locator, is_root) VALUES ('big-0', 'big', 'Big', '{"file":"pdfs/big.pdf","kind":"pdf-root","page":1}', 1)`,
    );
    // 2,000 extracts nested ten to a parent, each with a page locator and text.
    await dbExecute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
       INSERT INTO topics(id, source_id, parent_id, title, content, locator)
       SELECT 'big-' || i, 'big', 'big-' || (i / 10), 'extract ' || i,
              'glacier moraine ' || i || ' ' || printf('%.300c', 'x'), '{"file":"pdfs/big.pdf","page":' || i || '}'
       FROM n`,
    );
    await dbExecute(
      "INSERT INTO topic_locator_index(topic_id, source_id, kind, page, created) SELECT id, source_id, 'page', CAST(substr(id, 5) AS INTEGER), created FROM topics WHERE source_id = 'big'",
    );
    await dbExecute(
      `INSERT INTO items(id, source_id, parent_id, fields) SELECT 'card-' || id, 'big', id, '{"front":"' || title || '","back":"x"}' FROM topics WHERE source_id = 'big' AND rowid % 4 = 0`,
    );
    await dbExecute(
      "INSERT INTO review_log(id, item_id, rating, review) SELECT 'rv-' || id, id, 3, 1000 FROM items",
    );
  });
  before = dumpTables(file);
});

afterAll(() => rmSync(dataHome, { recursive: true, force: true }));

describe("a cascade delete cut short", () => {
  it.each([
    { what: "the host is ended mid-write", ignoreSignal: false, failure: /quorvale-stdio exited/ },
    { what: "writes are refused mid-write", ignoreSignal: true, failure: /^atomic-sql: / },
  ])("leaves the file as before when $what", async ({ ignoreSignal, failure }) => {
    const error = await withHost(startLimited(256, ignoreSignal), () =>
      deleteSource("big").then(
        () => null,
        (e: unknown) => e,
      ),
    );
    expect(failureText(error)).toMatch(failure);

    expect(checkCollectionFile(file)).toBe("ok");
    expect(dumpTables(file)).toEqual(before);
  });

  it("and the same delete then goes through", async () => {
    await withHost(startHarness({ dataHome }), () => deleteSource("big"));
    expect(dumpTables(file, { topics: "SELECT count(*) AS n FROM topics" })).toEqual({
      topics: '[{"n":0}]\n',
    });
    expect(checkCollectionFile(file)).toBe("ok");
  });
});
