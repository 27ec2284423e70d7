// Saving an occlusion set. The picture is saved once (as PNG drawn through a
// canvas by the editor); then the cards, their tags and the media row go in
// one atomic batch. Card and media ids are chosen for the attempt and kept,
// and the saved picture is kept, so a retry after a failure writes exactly
// one set and no second picture.

import { saveMediaBase64 } from "../../media/mediaStore";
import { type AtomicStatement, runAtomicBatch } from "../../storage/atomicBatch";
import { newId } from "../../storage/repositories/common";
import { runSerialized } from "../../storage/serializer";
import { defaultDeckId } from "../../study/decks/decks";
import { initialNewCardDue } from "../../study/scheduling/newItemDefaults";
import { type OcclusionBox, type OcclusionMode, serializeCardFields } from "../editor/cardFields";
import { newCardStatements } from "../editor/cardSave";
import { occlusionCardFields } from "./occlusionGeometry";

export interface OcclusionSaveInput {
  pngDataUrl: string;
  sourceId: string | null;
  boxes: readonly OcclusionBox[];
  mode: OcclusionMode;
  title: string;
  tags: readonly string[];
}

export function occlusionMediaStatement(
  mediaId: string,
  itemId: string,
  path: string,
  now: number,
): AtomicStatement {
  return {
    sql: "INSERT INTO media(id,owner_type,owner_id,kind,path,created,modified) VALUES($1,'item',$2,'image',$3,$4,$4) ON CONFLICT(id) DO NOTHING",
    params: [mediaId, itemId, path, now],
  };
}

/** One saver per editor: holds the saved picture and the ids across retries. */
export function occlusionSaver() {
  let picture: { dataUrl: string; path: string } | null = null;
  let ids: string[] = [];
  let mediaId = newId();
  return async function save(input: OcclusionSaveInput): Promise<number> {
    if (picture?.dataUrl !== input.pngDataUrl) {
      picture = { dataUrl: input.pngDataUrl, path: await saveMediaBase64(input.pngDataUrl, "png") };
    }
    const fields = occlusionCardFields(input.boxes, input.mode, input.title, picture.path);
    if (fields.length === 0 || !input.title.trim()) throw new Error("Nothing to save");
    while (ids.length < fields.length) ids.push(newId());
    const cards = fields.map((f, i) => ({
      id: ids[i] as string,
      fields: serializeCardFields(f),
      templateId: null,
    }));
    const now = Date.now();
    const times = { now, due: await initialNewCardDue(now), defaultDeckId: await defaultDeckId() };
    const statements = [
      ...newCardStatements(
        cards,
        { sourceId: input.sourceId, parentId: null, deckId: null, locator: null },
        input.tags,
        times,
      ),
      occlusionMediaStatement(mediaId, cards[0]?.id as string, picture.path, now),
    ];
    await runSerialized(() => runAtomicBatch(statements, { requireAtomic: true }));
    // A later save from the same editor (after an edit) is a new set.
    ids = [];
    mediaId = newId();
    return cards.length;
  };
}
