// The open-time rebuild of `topic_locator_index` in SQL, following the same
// field rules as the page's row derivation (locatorIndex.ts).

// Open-time backfill in SQL over every topic. Unlike the page's rule it also
// writes rows whose derived values are all NULL (for instance a locator "{}");
// such rows never match a window.
const isNum = (path: string) => `json_type(t.locator,'${path}') IN ('integer','real')`;
const realAt = (path: string) => `CAST(json_extract(t.locator,'${path}') AS REAL)`;
const firstReal = (...paths: string[]) =>
  `CASE ${paths.map((p) => `WHEN ${isNum(p)} THEN ${realAt(p)}`).join(" ")} ELSE NULL END`;
const ORDER_SQL = firstReal("$.order", "$.headingIndex");

export const LOCATOR_INDEX_BACKFILL_STATEMENTS = [
  "DELETE FROM topic_locator_index",
  `INSERT OR REPLACE INTO topic_locator_index(topic_id, source_id, kind, time_start, time_end, page, order_index, anchor, created)
   SELECT t.id, t.source_id,
     CASE WHEN json_type(t.locator,'$.kind') = 'text' THEN json_extract(t.locator,'$.kind')
          WHEN ${isNum("$.start")} THEN 'time'
          WHEN ${isNum("$.page")} THEN 'page'
          ELSE NULL END,
     ${firstReal("$.start", "$.position")},
     ${firstReal("$.end", "$.start", "$.position")},
     CASE WHEN ${isNum("$.page")} THEN CAST(json_extract(t.locator,'$.page') AS INTEGER) ELSE NULL END,
     ${ORDER_SQL},
     CASE WHEN json_type(t.locator,'$.anchor') = 'text' THEN json_extract(t.locator,'$.anchor') ELSE NULL END,
     t.created
   FROM topics t
   WHERE t.source_id IS NOT NULL AND t.locator IS NOT NULL AND json_valid(t.locator)`,
];

export const LOCATOR_ORDER_BACKFILL_SQL = `UPDATE topic_locator_index SET order_index = (
    SELECT ${ORDER_SQL} FROM topics t WHERE t.id = topic_locator_index.topic_id
  )
  WHERE topic_id IN (SELECT id FROM topics WHERE locator IS NOT NULL AND json_valid(locator))`;
