// The `templates` table: card templates.

import { dbExecute, dbSelect } from "../connection";
import { firstOrNull, newId } from "./common";

export interface TemplateRow {
  id: string;
  name: string;
  fields: string;
  front: string;
  back: string;
  created: number;
  modified: number;
}

export function listTemplates(): Promise<TemplateRow[]> {
  return dbSelect<TemplateRow>("SELECT * FROM templates ORDER BY name");
}

export async function getTemplate(id: string): Promise<TemplateRow | null> {
  return firstOrNull(
    await dbSelect<TemplateRow>("SELECT * FROM templates WHERE id = $1 LIMIT 1", [id]),
  );
}

/** `fields` is the JSON list of {name, type}, as text or as the list itself. */
export async function insertTemplate(input: {
  name: string;
  fields: string | ReadonlyArray<{ name: string; type: string }>;
  front: string;
  back: string;
}): Promise<TemplateRow> {
  const now = Date.now();
  const row: TemplateRow = {
    id: newId(),
    name: input.name,
    fields: typeof input.fields === "string" ? input.fields : JSON.stringify(input.fields),
    front: input.front,
    back: input.back,
    created: now,
    modified: now,
  };
  await dbExecute(
    "INSERT INTO templates(id,name,fields,front,back,created,modified) VALUES($1,$2,$3,$4,$5,$6,$7)",
    [row.id, row.name, row.fields, row.front, row.back, row.created, row.modified],
  );
  return row;
}
