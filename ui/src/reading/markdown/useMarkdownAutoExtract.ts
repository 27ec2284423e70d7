// Auto extract in the Markdown reader: the stored options, and the run that
// cuts the file into one topic per section, with locators in rendered-text
// offsets, written as one checked batch, and balances the new load.

import { useCallback, useState } from "react";
import { newTopicId } from "../../storage/repositories/topics";
import { spreadChildPriorities } from "../../study/scheduling/priority";
import { writePreflightedMarkdownTopicBatch } from "../article/articleWrites";
import { finishSectionBatch } from "../article/useArticleAutoExtract";
import { useStoredOptions } from "../article/useStoredOptions";
import type { ReaderProps } from "../frame/readerTypes";
import { topicTextRangeLocator } from "../locators/extractLocators";
import { headingTextOffsets, surfaceText } from "../text/markdownTextSurface";
import {
  keptSections,
  MARKDOWN_AUTO_EXTRACT_KEY,
  markdownHeadings,
  markdownSections,
  parseMarkdownAutoExtractOptions,
  renderedSectionRanges,
} from "./markdownSections";

export interface MarkdownAutoExtractInput {
  props: ReaderProps;
  markdown: string;
  /** The rendered surface the sections are mapped into. */
  surface: Element;
  rootLocatorText: string;
}

const TITLE_LENGTH = 200;

export function useMarkdownAutoExtract(
  read: () => MarkdownAutoExtractInput | null,
  flash: (text: string, ms?: number) => void,
  setStatus: (text: string | null) => void,
) {
  const [options, setOptions] = useStoredOptions(
    MARKDOWN_AUTO_EXTRACT_KEY,
    parseMarkdownAutoExtractOptions,
  );
  const [running, setRunning] = useState(false);

  const run = useCallback(async () => {
    const input = read();
    if (!input || running) return;
    const { props, markdown, surface, rootLocatorText } = input;
    setRunning(true);
    setStatus("Extracting...");
    try {
      const sections = keptSections(markdown, options);
      if (sections.length === 0) {
        const any = markdownSections(markdown, options.headingLevels).length > 0;
        flash(any ? "No matching sections" : "No sections found", 2500);
        return;
      }
      // Rendered once: each heading of the source is found in the text as shown.
      const ranges = renderedSectionRanges(
        sections,
        markdownHeadings(markdown),
        headingTextOffsets(surface),
        surfaceText(surface),
      );
      const parentId =
        options.extractParentMode === "current"
          ? (props.extractParentId ?? props.rootTopic?.id ?? null)
          : (props.rootTopic?.id ?? null);
      const priorities = spreadChildPriorities(sections.length, options.extractPriority);
      const written = await writePreflightedMarkdownTopicBatch(
        sections.map((s, i) => ({
          id: newTopicId(),
          source_id: props.source.id,
          parent_id: parentId,
          title: s.title.slice(0, TITLE_LENGTH),
          content: s.text.trim(),
          priority: priorities[i] ?? options.extractPriority,
          sort_order: i,
          locator: topicTextRangeLocator(rootLocatorText, ranges[i] ?? null, i),
        })),
        (parent) => props.structuralPreflight.topic(parent),
      );
      await finishSectionBatch(written, props, flash, (n) =>
        n === 1 ? "1 section extracted" : `${n} sections extracted`,
      );
    } catch (error) {
      console.warn("markdown auto-extract failed", error);
      flash("Extract failed - see console", 3500);
    } finally {
      setRunning(false);
    }
  }, [read, running, options, flash, setStatus]);

  return { options, setOptions, running, run };
}
