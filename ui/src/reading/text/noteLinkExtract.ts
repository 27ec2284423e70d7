// A link clicked in a topic's note, kept as a child topic of that note: the
// link text (else the address), a blank line and "Link: <url>", under an
// `article-link` locator that names the note and the source it came from.

import { getSource } from "../../storage/repositories/sources";
import { insertTopic, newTopicId, type TopicRow } from "../../storage/repositories/topics";
import { provenanceFromSource } from "../locators/provenance";
import type { ReaderLink } from "./linkActions";

const LINK_TITLE_LENGTH = 80;

export async function insertNoteLinkExtract(
  note: Pick<TopicRow, "id" | "source_id">,
  link: ReaderLink,
  sortOrder?: number,
): Promise<TopicRow> {
  const source = note.source_id ? await getSource(note.source_id) : null;
  const text = link.text.trim() || link.url;
  const locator = JSON.stringify({
    kind: "article-link",
    parentEid: note.id,
    ...(source ? provenanceFromSource(source, { title: text, url: link.url }) : {}),
  });
  return insertTopic({
    id: newTopicId(),
    source_id: note.source_id,
    parent_id: note.id,
    title: text.slice(0, LINK_TITLE_LENGTH),
    content: `${text}\n\nLink: ${link.url}`,
    locator,
    sort_order: sortOrder,
  });
}
