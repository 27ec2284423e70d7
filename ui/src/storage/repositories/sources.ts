// The `sources` table: one imported web page, document, book, video …

import { dbExecute, dbSelect } from "../connection";
import {
  type BuiltStatement,
  chunked,
  countOf,
  escapeLike,
  firstOrNull,
  IN_CHUNK,
  newId,
  placeholderList,
} from "./common";

export interface SourceRow {
  id: string;
  type: string;
  title: string;
  path: string | null;
  url: string | null;
  meta: string | null;
  created: number;
  modified: number;
}

export interface NewSource {
  type: string;
  title: string;
  path?: string | null;
  url?: string | null;
  meta?: string | null;
}

/** A new source as one statement, for a batch that writes it with its topics. */
export function sourceInsertStatement(input: NewSource): {
  row: SourceRow;
  statement: BuiltStatement;
} {
  const row = newSourceRow(input);
  return {
    row,
    statement: {
      sql: "INSERT INTO sources(id,type,title,path,url,meta,created,modified) VALUES($1,$2,$3,$4,$5,$6,$7,$8)",
      params: [row.id, row.type, row.title, row.path, row.url, row.meta, row.created, row.modified],
    },
  };
}

function newSourceRow(input: NewSource): SourceRow {
  const now = Date.now();
  return {
    id: newId(),
    type: input.type,
    title: input.title,
    path: input.path ?? null,
    url: input.url ?? null,
    meta: input.meta ?? null,
    created: now,
    modified: now,
  };
}

export async function insertSource(input: NewSource): Promise<SourceRow> {
  const { row, statement } = sourceInsertStatement(input);
  await dbExecute(statement.sql, statement.params);
  return row;
}

export async function getSource(id: string): Promise<SourceRow | null> {
  return firstOrNull(await dbSelect<SourceRow>("SELECT * FROM sources WHERE id = $1", [id]));
}

export async function getSourcesByIds(ids: readonly string[]): Promise<SourceRow[]> {
  const distinct = [...new Set(ids.filter((id) => id))];
  const out: SourceRow[] = [];
  for (const chunk of chunked(distinct, IN_CHUNK)) {
    out.push(
      ...(await dbSelect<SourceRow>(
        `SELECT * FROM sources WHERE id IN (${placeholderList(chunk.length)})`,
        chunk,
      )),
    );
  }
  return out;
}

/** A url match wins over a type-and-title match; the oldest match answers. */
export async function findDuplicateSource(input: {
  type: string;
  title: string;
  url?: string | null;
  excludeId?: string;
}): Promise<SourceRow | null> {
  const excludeId = input.excludeId ?? "";
  const url = input.url?.trim() ?? "";
  if (url) {
    const byUrl = await dbSelect<SourceRow>(
      "SELECT * FROM sources WHERE url = $1 AND id <> $2 ORDER BY created ASC LIMIT 1",
      [url, excludeId],
    );
    if (byUrl[0]) return byUrl[0];
  }
  return firstOrNull(
    await dbSelect<SourceRow>(
      "SELECT * FROM sources WHERE type = $1 AND title = $2 AND id <> $3 ORDER BY created ASC LIMIT 1",
      [input.type, input.title, excludeId],
    ),
  );
}

/** Sources with one of these urls or titles (what several duplicate tests at once need to see). */
export function listSourcesByUrlOrTitle(
  urls: readonly string[],
  titles: readonly string[],
): Promise<SourceRow[]> {
  return dbSelect<SourceRow>(
    "SELECT * FROM sources WHERE url IN (SELECT value FROM json_each($1)) OR title IN (SELECT value FROM json_each($2)) ORDER BY created ASC",
    [JSON.stringify(urls), JSON.stringify(titles)],
  );
}

export function listSources(limit: number, offset: number): Promise<SourceRow[]> {
  return dbSelect<SourceRow>("SELECT * FROM sources ORDER BY modified DESC LIMIT $1 OFFSET $2", [
    limit,
    offset,
  ]);
}

/** The text matches literally: "%" and "_" in it are not wildcards. */
export function searchSourcesByTitle(text: string, limit = 12): Promise<SourceRow[]> {
  return dbSelect<SourceRow>(
    "SELECT * FROM sources WHERE title LIKE $1 ESCAPE '\\' COLLATE NOCASE ORDER BY modified DESC LIMIT $2",
    [`%${escapeLike(text)}%`, limit],
  );
}

export async function countSources(): Promise<number> {
  return countOf(await dbSelect<{ n: number }>("SELECT COUNT(*) AS n FROM sources"));
}

export async function renameSource(id: string, title: string): Promise<void> {
  await dbExecute("UPDATE sources SET title = $1, modified = $2 WHERE id = $3", [
    title,
    Date.now(),
    id,
  ]);
}

export async function updateSourceMeta(id: string, metaJson: string | null): Promise<void> {
  await dbExecute("UPDATE sources SET meta = $1, modified = $2 WHERE id = $3", [
    metaJson,
    Date.now(),
    id,
  ]);
}
