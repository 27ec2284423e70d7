// Topics by title for the plan builder's "Course / topic" picker: the text
// matches literally anywhere in the title, most recently changed first.

import { dbSelect } from "../../storage/connection";
import { escapeLike } from "../../storage/repositories/common";

export const TOPIC_SEARCH_MIN_CHARS = 2;
export const TOPIC_SEARCH_LIMIT = 12;

export function searchTopicsByTitle(text: string): Promise<{ id: string; title: string }[]> {
  if (text.trim().length < TOPIC_SEARCH_MIN_CHARS) return Promise.resolve([]);
  return dbSelect<{ id: string; title: string }>(
    "SELECT id, title FROM topics WHERE title LIKE $1 ESCAPE '\\' COLLATE NOCASE ORDER BY modified DESC LIMIT $2",
    [`%${escapeLike(text.trim())}%`, TOPIC_SEARCH_LIMIT],
  );
}
