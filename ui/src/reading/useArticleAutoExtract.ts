// Auto extract in the article reader: the stored options, and the run that
// splits the shown document into topics at its headings or a book's
// chapters, writes them as one checked batch and balances the new load.

import { useCallback, useEffect, useState } from "react";
import { analyzeCollection } from "../storage/connection";
import { newTopicId } from "../storage/repositories/topics";
import { getSetting } from "../storage/settings";
import { balanceDueTopics } from "../study/loadBalance";
import { spreadChildPriorities } from "../study/priority";
import { chapterSections, headingSections, planSectionTopics } from "./articleAutoExtract";
import { pageStorage, type ReaderPort } from "./articleReaderPort";
import { AUTO_EXTRACT_KEY, parseAutoExtractOptions } from "./articleReaderRules";
import { writePreflightedArticleTopicBatch } from "./articleWrites";
import { provenanceFromSource } from "./provenance";
import type { ReaderTopic } from "./readerTypes";

/** Balances the source's due topics after a split, as the study settings ask. */
async function balanceAfterSplit(sourceId: string): Promise<void> {
  const [balance, limit, dispersal] = await Promise.all([
    getSetting("review_load_balance"),
    getSetting("review_daily_topic_limit"),
    getSetting("review_random_dispersal"),
  ]);
  const topicLimit = Number(limit);
  if (balance === "false" || !Number.isFinite(topicLimit) || topicLimit <= 0) return;
  await balanceDueTopics(topicLimit, { sourceId, doneToday: 0, spread: dispersal !== "false" });
}

export function useArticleAutoExtract(port: ReaderPort, parentForNew: () => string | null) {
  const { latest, flash, setStatus } = port;
  const [options, setOptions] = useState(() =>
    parseAutoExtractOptions(pageStorage()?.getItem(AUTO_EXTRACT_KEY) ?? null),
  );
  const [running, setRunning] = useState(false);

  useEffect(() => {
    try {
      pageStorage()?.setItem(AUTO_EXTRACT_KEY, JSON.stringify(options));
    } catch {
      // storage full or refused
    }
  }, [options]);

  const run = useCallback(async () => {
    const { props, shown, tocRows } = latest.current;
    if (!shown || shown.linked || running) return;
    setRunning(true);
    setStatus("Extracting…");
    try {
      const parentId =
        options.extractParentMode === "current" ? parentForNew() : (props.rootTopic?.id ?? null);
      const chapters = tocRows !== null;
      const sections = chapters
        ? chapterSections(shown.rawDocument, tocRows, options)
        : headingSections(shown.rawDocument, options, props.source.title);
      if (sections.length === 0) {
        flash("No sections found", 2500);
        return;
      }
      const plans = planSectionTopics({
        sections,
        chapters,
        options,
        parentId,
        sourceTitle: props.source.title,
        priorities: spreadChildPriorities(sections.length, options.extractPriority),
        provenance: provenanceFromSource(props.source),
        newId: newTopicId,
      });
      const written = await writePreflightedArticleTopicBatch(
        plans.map((plan) => ({
          id: plan.id,
          source_id: props.source.id,
          parent_id: plan.parentId,
          title: plan.title,
          content: plan.content,
          priority: plan.priority,
          sort_order: plan.sortOrder,
          locator: plan.locator,
        })),
        (parent) => props.structuralPreflight.topic(parent),
      );
      if (written === null) {
        flash("Extract blocked", 2500);
        return;
      }
      if (written.length >= 1000) await analyzeCollection();
      if (written[0]) await props.reloadExtracts(written[0] as ReaderTopic);
      const n = written.length;
      flash(`${n} ${chapters ? "chapter" : "section"}${n === 1 ? "" : "s"} extracted ✓`, 2500);
      if (n > 1) await balanceAfterSplit(props.source.id);
    } catch (error) {
      console.warn("auto-extract failed", error);
      flash("Extract failed — see console", 3500);
    } finally {
      setRunning(false);
    }
  }, [latest, running, options, parentForNew, flash, setStatus]);

  return { options, setOptions, running, run };
}
