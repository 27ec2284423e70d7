// What the article reader writes from a selection: extract topics (also
// after editing), cloze cards and link extracts, each checked against its
// destination first, recorded as a highlight mark in the document (and in an
// HTML parent note), and the marked document saved as a new revision of the
// article file, revisions landing in the order they were made.

import { useCallback, useRef, useState } from "react";
import { serializeCardFields } from "../../capture/editor/cardFields";
import { writeArticleHtml } from "../../media/mediaStore";
import { failureText } from "../../platform";
import { markOnboardingStep } from "../../shell/onboarding/guideState";
import { relinkSource } from "../../storage/relink";
import { insertItem } from "../../storage/repositories/items";
import {
  getTopic,
  insertTopic,
  newTopicId,
  updateTopicContent,
} from "../../storage/repositories/topics";
import { runExclusive } from "../frame/mutationGuard";
import type { ReaderTopic } from "../frame/readerTypes";
import { markParentNote } from "../html/articleHtml";
import {
  articleCardLocator,
  articleExtractLocator,
  articleLinkLocator,
} from "../locators/extractLocators";
import { provenanceFromSource } from "../locators/provenance";
import { isFiniteNumber } from "../locators/rootLocator";
import {
  buildClozeDraftFromSelection,
  deriveExtractTitle,
  selectionToNoteMarkdown,
} from "../text/clozeDrafts";
import type { ReaderLink } from "../text/linkActions";
import type { ReaderPort } from "./articleReaderPort";
import {
  type ClozeMessage,
  ExtractDeduper,
  type ExtractMessage,
  extractKey,
} from "./articleReaderRules";
import { queueArticleRevision } from "./articleWrites";

/** Whether an extract's topic was written, settled once. */
function topicGate(): { written: Promise<boolean>; settle: (ok: boolean) => void } {
  let settle: (ok: boolean) => void = () => undefined;
  const written = new Promise<boolean>((resolve) => {
    settle = resolve;
  });
  return { written, settle };
}

export function useArticleCreates(port: ReaderPort, clearSelection: () => void) {
  const { latest, currentPath, post, flash } = port;
  const deduper = useRef(new ExtractDeduper());
  const revisions = useRef<Promise<unknown>>(Promise.resolve());
  const newestRevision = useRef<string | null>(null);
  const [revisionError, setRevisionError] = useState(false);
  /**
   * An extract's highlight is drawn while its topic is written: each marked
   * document finds here whether its topic came to exist, which decides
   * whether its revision is kept. The chain lets an earlier topic's outcome
   * (a highlight taken back) reach the document before the next highlight
   * is drawn.
   */
  const topicWrites = useRef(new Map<string, Promise<boolean>>());
  const lastTopicWrite = useRef<Promise<unknown>>(Promise.resolve());
  /** A cloze or link extract being written: a second press meanwhile does nothing. */
  const clozeBusy = useRef({ current: false }).current;
  const linkBusy = useRef({ current: false }).current;

  /** New extracts and cards go under the selected extract, else the root. */
  const parentForNew = useCallback(() => {
    const p = latest.current.props;
    return p.extractParentId ?? p.rootTopic?.id ?? null;
  }, [latest]);

  const checkDestination = useCallback(
    async (kind: "topic" | "card", parent: string | null) => {
      try {
        return (await latest.current.props.structuralPreflight[kind](parent)) === true;
      } catch {
        return false;
      }
    },
    [latest],
  );

  const provenance = useCallback(() => {
    const { props, linked } = latest.current;
    return provenanceFromSource(
      props.source,
      linked ? { title: linked.title, url: linked.url } : null,
    );
  }, [latest]);

  /** Marks the text in an HTML parent note; a Markdown note is left as it is written. */
  const markInParentNote = useCallback(
    async (parentId: string | null, text: string, id: string, kind: "extract" | "cloze") => {
      if (!parentId || parentId === latest.current.props.rootTopic?.id) return;
      const parent = await getTopic(parentId);
      const next = parent ? markParentNote(parent.content, text, id, kind) : null;
      if (parent && next !== null) await updateTopicContent(parent.id, next);
    },
    [latest],
  );

  const runExtract = useCallback(
    async (message: ExtractMessage | null, edited?: { title: string; content: string }) => {
      const { props, selectionText, activeRow, activeHeadingIndex } = latest.current;
      const text = (message?.text ?? selectionText).trim();
      if (!text) return;
      const parent = parentForNew();
      let order: number | undefined;
      if (isFiniteNumber(message?.order)) order = message.order;
      else if (activeRow >= 0) order = activeRow;
      else if (activeHeadingIndex >= 0) order = activeHeadingIndex;
      const headingIndex = isFiniteNumber(message?.headingIndex)
        ? message.headingIndex
        : activeHeadingIndex >= 0
          ? activeHeadingIndex
          : undefined;
      const anchor = message?.anchor || undefined;
      const key = extractKey({
        sourceId: props.source.id,
        parentId: parent,
        anchor,
        headingIndex,
        order,
        text,
      });
      if (!deduper.current.begin(key, Date.now())) return;
      let done = false;
      const id = newTopicId();
      const gate = topicGate();
      let highlighted = false;
      let inserted = false;
      try {
        if (!(await checkDestination("topic", parent))) return;
        const origin = provenance();
        const before = lastTopicWrite.current;
        lastTopicWrite.current = gate.written;
        await before;
        // The highlight shows at once; its marked document is written
        // meanwhile and kept once the topic exists.
        topicWrites.current.set(id, gate.written);
        post({ type: "article:applyMark", eid: id });
        highlighted = true;
        const topic = await insertTopic({
          id,
          source_id: props.source.id,
          parent_id: parent,
          title: edited?.title || deriveExtractTitle(text),
          content:
            edited?.content ||
            message?.markdown?.trim() ||
            selectionToNoteMarkdown(text, message?.html ?? "", origin.originUrl),
          sort_order: order ?? 0,
          locator: articleExtractLocator({
            eid: id,
            provenance: origin,
            anchor,
            headingIndex,
            order,
          }),
        });
        inserted = true;
        gate.settle(true);
        await markInParentNote(parent, text, id, "extract");
        await props.reloadExtracts(topic as ReaderTopic);
        clearSelection();
        flash(edited ? "Extract saved" : "Extracted ✓");
        void markOnboardingStep("extract");
        done = true;
      } catch (error) {
        console.warn("[reading] the extract could not be saved", error);
        flash(`Extract failed: ${failureText(error)}`, 3500);
      } finally {
        // No topic, no highlight: it is taken back, and its document is not kept.
        if (highlighted && !inserted) {
          post({ type: "article:removePersistedMarks", extractIds: [id], clozeIds: [] });
        }
        gate.settle(inserted);
        deduper.current.end(key, done, Date.now());
      }
    },
    [
      latest,
      post,
      flash,
      parentForNew,
      checkDestination,
      markInParentNote,
      provenance,
      clearSelection,
    ],
  );

  const runCloze = useCallback(
    async (message: ClozeMessage | null) => {
      const { props, selectionText } = latest.current;
      const clozeText = buildClozeDraftFromSelection(message ?? { text: selectionText });
      if (!clozeText) return;
      await runExclusive(clozeBusy, async () => {
        const parent = parentForNew();
        if (!(await checkDestination("card", parent))) return;
        try {
          const item = await insertItem({
            source_id: props.source.id,
            parent_id: parent,
            locator: articleCardLocator("article-cloze", provenance()),
            fields: serializeCardFields({ kind: "cloze", text: clozeText }),
          });
          const text = (message?.text ?? selectionText).trim();
          await markInParentNote(parent, text, item.id, "cloze");
          post({ type: "article:applyClozeMark", iid: item.id });
          await props.reloadExtracts();
          flash("Cloze created");
        } catch (error) {
          console.warn("[reading] the cloze could not be saved", error);
          flash(`Cloze failed: ${failureText(error)}`, 3500);
        }
      });
    },
    [latest, post, flash, parentForNew, checkDestination, markInParentNote, provenance, clozeBusy],
  );

  const extractLink = useCallback(
    async (link: ReaderLink): Promise<boolean> => {
      const outcome = await runExclusive(linkBusy, async () => {
        const props = latest.current.props;
        const parent = parentForNew();
        if (!(await checkDestination("topic", parent))) return false;
        const title = link.text || link.url;
        try {
          const topic = await insertTopic({
            source_id: props.source.id,
            parent_id: parent,
            title: title.slice(0, 80),
            content: `${link.text}\n\nLink: ${link.url}`,
            locator: articleLinkLocator(
              provenanceFromSource(props.source, { title, url: link.url }),
            ),
          });
          await props.reloadExtracts(topic as ReaderTopic);
          flash("Extracted ✓");
          return true;
        } catch (error) {
          flash(`Extract failed: ${failureText(error)}`, 3500);
          return false;
        }
      });
      return outcome.started && outcome.value;
    },
    [latest, flash, parentForNew, checkDestination, linkBusy],
  );

  /**
   * Saves a marked document as a new revision. An extract's document is
   * written while its topic still is (`topicWritten`), but the source points
   * at it only once the topic exists; without the topic the file stays
   * unused, for the unused-media cleanup.
   */
  const saveRevision = useCallback(
    (html: string, topicWritten?: Promise<boolean>) => {
      newestRevision.current = html;
      // Without its topic this document is not one to retry either.
      void topicWritten?.then((written) => {
        if (!written && newestRevision.current === html) newestRevision.current = null;
      });
      const sourceId = latest.current.props.source.id;
      revisions.current = queueArticleRevision(
        revisions.current,
        html,
        async (text) => {
          // The source points at the new file as soon as it is written; the
          // backup mirror's copy of it is made meanwhile.
          const { path, mirrored } = await writeArticleHtml(text);
          if (topicWritten && !(await topicWritten)) return null;
          await relinkSource(sourceId, path);
          await mirrored;
          return path;
        },
        (path) => {
          if (path === null) return;
          currentPath.current = path;
          setRevisionError(false);
        },
      ).catch((error: unknown) => {
        console.warn("persist article revision failed", error);
        setRevisionError(true);
      });
    },
    [latest, currentPath],
  );

  /**
   * A marked document is saved unless a linked page is shown or the marking
   * failed; an extract's is kept only once its topic is written.
   */
  const onMarked = useCallback(
    (html: string, ok: boolean, eid?: string) => {
      const topicWritten = eid ? topicWrites.current.get(eid) : undefined;
      if (eid) topicWrites.current.delete(eid);
      if (latest.current.linked || !currentPath.current || !html || !ok) return;
      saveRevision(html, topicWritten);
    },
    [latest, currentPath, saveRevision],
  );

  const retryRevision = useCallback(() => {
    if (newestRevision.current) saveRevision(newestRevision.current);
  }, [saveRevision]);

  return {
    parentForNew,
    checkDestination,
    provenance,
    runExtract,
    runCloze,
    extractLink,
    onMarked,
    revisionError,
    retryRevision,
  };
}
