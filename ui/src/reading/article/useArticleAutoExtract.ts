// Auto extract in the article reader: the stored options, and the run that
// splits the shown document into topics at its headings or a book's
// chapters, writes them as one checked batch and balances the new load.

import { useCallback, useState } from "react";
import { analyzeCollection } from "../../storage/connection";
import { newTopicId } from "../../storage/repositories/topics";
import { getSetting } from "../../storage/settings";
import { balanceDueTopics } from "../../study/balance/loadBalance";
import { spreadChildPriorities } from "../../study/scheduling/priority";
import type { ReaderProps, ReaderTopic } from "../frame/readerTypes";
import { provenanceFromSource } from "../locators/provenance";
import { chapterSections, headingSections, planSectionTopics } from "./articleAutoExtract";
import type { ReaderPort } from "./articleReaderPort";
import { AUTO_EXTRACT_KEY, parseAutoExtractOptions } from "./articleReaderRules";
import { writePreflightedArticleTopicBatch } from "./articleWrites";
import { useStoredOptions } from "./useStoredOptions";

/** Balances the source's due topics after a split, as the study settings ask. */
export async function balanceAfterSplit(sourceId: string): Promise<void> {
  const [balance, limit, dispersal] = await Promise.all([
    getSetting("review_load_balance"),
    getSetting("review_daily_topic_limit"),
    getSetting("review_random_dispersal"),
  ]);
  const topicLimit = Number(limit);
  if (balance === "false" || !Number.isFinite(topicLimit) || topicLimit <= 0) return;
  await balanceDueTopics(topicLimit, { sourceId, doneToday: 0, spread: dispersal !== "false" });
}

/**
 * What follows a written batch of sections: "Extract blocked" when the
 * checks refused it; else statistics refreshed after a large batch, the
 * list reloaded, the count announced and, for more than one, the load
 * balanced.
 */
export async function finishSectionBatch(
  written: readonly { id: string }[] | null,
  props: Pick<ReaderProps, "reloadExtracts" | "source">,
  flash: (text: string, ms?: number) => void,
  announce: (n: number) => string,
): Promise<void> {
  if (written === null) {
    flash("Extract blocked", 2500);
    return;
  }
  if (written.length >= 1000) await analyzeCollection();
  if (written[0]) await props.reloadExtracts(written[0] as ReaderTopic);
  const n = written.length;
  flash(announce(n), 2500);
  if (n > 1) await balanceAfterSplit(props.source.id);
}

export function useArticleAutoExtract(port: ReaderPort, parentForNew: () => string | null) {
  const { latest, flash, setStatus } = port;
  const [options, setOptions] = useStoredOptions(AUTO_EXTRACT_KEY, parseAutoExtractOptions);
  const [running, setRunning] = useState(false);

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
      await finishSectionBatch(
        written,
        props,
        flash,
        (n) => `${n} ${chapters ? "chapter" : "section"}${n === 1 ? "" : "s"} extracted ✓`,
      );
    } catch (error) {
      console.warn("auto-extract failed", error);
      flash("Extract failed — see console", 3500);
    } finally {
      setRunning(false);
    }
  }, [latest, running, options, parentForNew, flash, setStatus]);

  return { options, setOptions, running, run };
}
