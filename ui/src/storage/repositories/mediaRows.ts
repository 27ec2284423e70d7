// The `media` table: files of the media store attached to rows. The files
// themselves are written by the media store.

import { dbExecute, dbSelect } from "../connection";
import { newId } from "./common";

export interface MediaRow {
  id: string;
  owner_type: string;
  owner_id: string;
  kind: string;
  path: string;
  created: number;
  modified: number;
}

export function listMedia(ownerType: string, ownerId: string): Promise<MediaRow[]> {
  return dbSelect<MediaRow>(
    "SELECT * FROM media WHERE owner_type = $1 AND owner_id = $2 ORDER BY created ASC",
    [ownerType, ownerId],
  );
}

export async function insertMedia(input: {
  owner_type: string;
  owner_id: string;
  kind: string;
  path: string;
}): Promise<MediaRow> {
  const now = Date.now();
  const row: MediaRow = { id: newId(), ...input, created: now, modified: now };
  await dbExecute(
    "INSERT INTO media(id,owner_type,owner_id,kind,path,created,modified) VALUES($1,$2,$3,$4,$5,$6,$7)",
    [row.id, row.owner_type, row.owner_id, row.kind, row.path, row.created, row.modified],
  );
  return row;
}
