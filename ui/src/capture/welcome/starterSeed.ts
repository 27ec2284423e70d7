// Writes the guided tour's starter content: the article file, its source,
// the root topic, the three extracts (whose ids the article's marks already
// name) and the five cards. A step that fails stops the seeding; the source
// is then removed again with everything already written under it, so a
// half-made tour never lingers unseen.

import { saveArticleHtml } from "../../media/mediaStore";
import { wrapArticleHtml } from "../../reading/html/articleHtml";
import { insertItems } from "../../storage/repositories/items";
import { insertSource } from "../../storage/repositories/sources";
import { insertTopic, insertTopics, newTopicId } from "../../storage/repositories/topics";
import { finishOrDiscard } from "../add/discardOnFailure";
import { buildStarterPlan } from "./starterPlan";

export { buildStarterPlan, type StarterPlan } from "./starterPlan";

const EXTRACT_TITLE_LENGTH = 80;

/**
 * The index of the nearest heading above an extract's mark among all the
 * document's headings, as the reader records for an extract it cuts: it
 * places the starter extracts in the reader's window of extracts, which an
 * extract made later in the same article reloads around.
 */
export function headingIndexOfMark(html: string, eid: string): number | undefined {
  const at = html.indexOf(`data-eid="${eid}"`);
  if (at < 0) return undefined;
  const headings = html.slice(0, at).match(/<h[1-6][\s>]/gi)?.length ?? 0;
  return headings > 0 ? headings - 1 : undefined;
}

/** Returns the new source's id. */
export async function seedStarterCollection(): Promise<string> {
  const plan = buildStarterPlan(newTopicId);
  const path = await saveArticleHtml(wrapArticleHtml(plan.bodyHtml, plan.sourceTitle));
  const source = await insertSource({
    type: "article",
    title: plan.sourceTitle,
    path,
    meta: JSON.stringify({ scrollY: 0 }),
  });
  await finishOrDiscard(source, async () => {
    const root = await insertTopic({
      source_id: source.id,
      title: plan.sourceTitle,
      locator: JSON.stringify({ kind: "article-root", scrollY: 0 }),
      priority: 0.99,
    });
    await insertTopics(
      plan.extracts.map((extract) => ({
        id: extract.id,
        source_id: source.id,
        parent_id: root.id,
        title: extract.title.slice(0, EXTRACT_TITLE_LENGTH),
        content: extract.content,
        priority: extract.priority,
        locator: JSON.stringify({
          kind: "article-extract",
          eid: extract.id,
          headingIndex: headingIndexOfMark(plan.bodyHtml, extract.id),
        }),
      })),
    );
    await insertItems(
      plan.cards.map((card) => ({
        source_id: source.id,
        parent_id: card.parentKey === "root" ? root.id : plan.extracts[card.parentKey]?.id,
        fields: card.fields,
      })),
    );
  });
  return source.id;
}
