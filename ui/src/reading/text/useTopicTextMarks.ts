// The marks of a topic's text: its child extracts and cloze cards located in
// the rendered text, reloaded on request. A result that arrives after a
// newer request is dropped.

import { useCallback, useEffect, useRef, useState } from "react";
import { listChildItems } from "../../storage/repositories/items";
import { getTopic, listChildTopics } from "../../storage/repositories/topics";
import {
  computeTextMarks,
  type MarkedCloze,
  type MarkedExtract,
  needsTextRangeBackfill,
  type TextMark,
} from "./textMarks";

const CHILD_LIMIT = 500;
const TRUNCATED_LENGTH = 200;
const RELOAD_DELAY_MS = 400;

interface MarkRows {
  extracts: MarkedExtract[];
  clozes: MarkedCloze[];
}

/** The children of a topic, each long enough to be found again read whole. */
async function loadMarkRows(topicId: string): Promise<MarkRows> {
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
  return { extracts, clozes: items };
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

  // The rows are read as soon as the topic is known, while its text is still
  // being prepared; the first marks are drawn from them, later ones from a
  // fresh read.
  const [early, setEarly] = useState<{ topicId: string; rows: MarkRows } | null>(null);
  const earlyRead = useRef<{ topicId: string; rows: Promise<MarkRows> } | null>(null);
  useEffect(() => {
    if (!topicId) return;
    let live = true;
    const rows = loadMarkRows(topicId);
    earlyRead.current = { topicId, rows };
    rows.then(
      (r) => live && setEarly({ topicId, rows: r }),
      () => live && setEarly({ topicId, rows: { extracts: [], clozes: [] } }),
    );
    return () => {
      live = false;
      earlyRead.current = null;
    };
  }, [topicId]);
  const earlyRows = early?.topicId === topicId ? early.rows : null;

  // The first refresh finds the marks of the text just shown from the rows
  // the early read gave: computed once for both.
  const lastComputed = useRef<{ text: string; rows: MarkRows; marks: TextMark[] } | null>(null);
  const marksFrom = useCallback((text: string, rows: MarkRows): TextMark[] => {
    const last = lastComputed.current;
    if (last?.rows === rows && last.text === text) return last.marks;
    const marks = computeTextMarks(text, rows.extracts, rows.clozes);
    lastComputed.current = { text, rows, marks };
    return marks;
  }, []);

  const refresh = useCallback(async () => {
    const mine = ++request.current;
    if (!enabled || !topicId || content === null) {
      setMarks([]);
      return;
    }
    try {
      const read = earlyRead.current;
      earlyRead.current = null;
      const rows = read?.topicId === topicId ? await read.rows : await loadMarkRows(topicId);
      const next = marksFrom(content, rows);
      if (mine === request.current) setMarks(next);
    } catch (error) {
      console.warn("[reading] text marks could not be loaded", error);
    }
  }, [content, enabled, topicId, marksFrom]);

  /**
   * The marks of `text` from the rows read when the topic became known, or
   * null while they are being read: a text can be shown with its marks
   * already drawn.
   */
  const marksOf = useCallback(
    (text: string): TextMark[] | null => (earlyRows ? marksFrom(text, earlyRows) : null),
    [earlyRows, marksFrom],
  );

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

  return { marks, addOptimisticMark, refresh, marksOf, rowsRead: earlyRows !== null };
}
