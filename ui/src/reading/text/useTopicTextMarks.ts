// The marks of a topic's text: its child extracts and cloze cards located in
// the rendered text, reloaded on request. A result that arrives after a
// newer request is dropped.

import { useCallback, useEffect, useRef, useState } from "react";
import { listChildItems } from "../../storage/repositories/items";
import { getTopic, listChildTopics } from "../../storage/repositories/topics";
import { computeTextMarks, needsTextRangeBackfill, type TextMark } from "./textMarks";

const CHILD_LIMIT = 500;
const TRUNCATED_LENGTH = 200;
const RELOAD_DELAY_MS = 400;

/** The children of a topic, each long enough to be found again read whole. */
async function loadMarks(topicId: string, text: string): Promise<TextMark[]> {
  const [topics, items] = await Promise.all([
    listChildTopics(topicId, CHILD_LIMIT),
    listChildItems(topicId, CHILD_LIMIT),
  ]);
  const extracts = await Promise.all(
    topics.map(async (t) => {
      if (t.content.length < TRUNCATED_LENGTH || !needsTextRangeBackfill(t)) return t;
      return (await getTopic(t.id)) ?? t;
    }),
  );
  return computeTextMarks(text, extracts, items);
}

export function useTopicTextMarks(options: {
  content: string | null;
  enabled: boolean;
  topicId: string | null;
}) {
  const { content, enabled, topicId } = options;
  const [marks, setMarks] = useState<TextMark[]>([]);
  const request = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const refresh = useCallback(async () => {
    const mine = ++request.current;
    if (!enabled || !topicId || content === null) {
      setMarks([]);
      return;
    }
    try {
      const next = await loadMarks(topicId, content);
      if (mine === request.current) setMarks(next);
    } catch (error) {
      console.warn("[reading] text marks could not be loaded", error);
    }
  }, [content, enabled, topicId]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  /** Shows a mark at once and reloads the real ones shortly after. */
  const addOptimisticMark = useCallback(
    (mark: TextMark) => {
      setMarks((list) => [...list, mark]);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        void refresh();
      }, RELOAD_DELAY_MS);
    },
    [refresh],
  );

  return { marks, addOptimisticMark, refresh };
}
