// The pane of an extract taken from an article. HTML content is edited in a
// sandboxed frame (scripts only) that reports edits, selections and keys;
// every piece of HTML it sends back is sanitised again before it is stored.
// Text content goes to the plain text pane. Child extracts, clozes and cards
// are cut with the article reader's keys.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CardEditor } from "../../capture/editor/CardEditor";
import { serializeCardFields } from "../../capture/editor/cardFields";
import { failureText } from "../../platform";
import { getAction, keybindingsChangedEvent } from "../../shell/keybindings";
import { markOnboardingStep } from "../../shell/onboarding/guideState";
import { insertItem } from "../../storage/repositories/items";
import {
  insertTopic,
  newTopicId,
  type TopicRow,
  updateTopicContent,
  updateTopicText,
} from "../../storage/repositories/topics";
import { YoutubeOverlayLayer } from "../article/ArticlePanels";
import type { YoutubeEmbedReport } from "../article/articleReaderRules";
import type { MathRenderer } from "../article/bridge/articleDocument";
import {
  buildExtractEditorDocument,
  cleanExtractHtml,
  EXTRACT_EDITOR_SANDBOX,
  type ExtractEditorMessage,
  validateExtractEditorMessage,
} from "../article/bridge/extractEditorDocument";
import { loadMathRenderer, mayHoldMath } from "../article/mathRenderer";
import { loadReaderStyle, readerStyleCss } from "../frame/readerStyle";
import { isHtmlContent, markTextInNote } from "../html/articleHtml";
import {
  articleCardLocator,
  articleExtractLocator,
  articleLinkLocator,
} from "../locators/extractLocators";
import { provenanceFromLocator } from "../locators/provenance";
import {
  buildClozeDraftFromSelection,
  deriveExtractTitle,
  selectionToNoteMarkdown,
} from "../text/clozeDrafts";
import { LinkActionBanner } from "../text/LinkActionBanner";
import { openLinkInReader, queueLinkedArticle, type ReaderLink } from "../text/linkActions";
import { ArticleTextPane } from "./ArticleTextPane";
import { PaneTitle } from "./PaneTitle";
import { RegionPaneTail, usePaneToolbar } from "./RegionPaneTail";
import type { RegionPaneProps } from "./RegionTextPane";
import { articleParentPlace, paneExtractKey } from "./regionPaneRules";
import { usePaneCardCheck, usePaneExtractOnce, usePaneFlash } from "./regionPaneWrites";

const ARTICLE_KEYS = {
  extract: "article.extract",
  card: "article.newCard",
  cloze: "article.tqCloze",
};

function frameKeys() {
  return {
    extract: getAction(ARTICLE_KEYS.extract)?.key ?? "e",
    card: getAction(ARTICLE_KEYS.card)?.key ?? "c",
    tqCloze: getAction(ARTICLE_KEYS.cloze)?.key ?? "Alt+z",
  };
}

/**
 * The editor document, built once per extract (later saves come from the
 * frame itself, and rebuilding would lose its edits); formulas are rendered
 * first when the extract may hold any.
 */
function useEditorDocument(topic: TopicRow, baseUrl: string | null): string | null {
  const first = useRef({ id: topic.id, content: topic.content ?? "" });
  if (first.current.id !== topic.id) first.current = { id: topic.id, content: topic.content ?? "" };
  const key = `${topic.id}\n${baseUrl ?? ""}`;
  const [built, setBuilt] = useState<{ key: string; doc: string } | null>(null);
  // biome-ignore lint/correctness/useExhaustiveDependencies: the key names the extract and its base
  useEffect(() => {
    let live = true;
    const { content } = first.current;
    const make = (math: MathRenderer | null) =>
      buildExtractEditorDocument(content, {
        baseUrl,
        math,
        readingCss: readerStyleCss(loadReaderStyle()),
      });
    if (!mayHoldMath(content)) setBuilt({ key, doc: make(null) });
    else loadMathRenderer().then((math) => live && setBuilt({ key, doc: make(math) }));
    return () => {
      live = false;
    };
  }, [key]);
  return built?.key === key ? built.doc : null;
}

function HtmlExtractPane(props: RegionPaneProps) {
  const { topic, source } = props;
  const frame = useRef<HTMLIFrameElement | null>(null);
  const lastSaved = useRef(topic.content ?? "");
  const chain = useRef<Promise<void>>(Promise.resolve());
  const scroll = useRef<{ x: number; y: number } | null>(null);
  const [selection, setSelection] = useState("");
  const [flash, setFlash] = usePaneFlash();
  const { reloadExtracts } = props;
  const [card, setCard] = useState<string | null>(null);
  const [link, setLink] = useState<ReaderLink | null>(null);
  const baseUrl = source?.url ?? null;
  const provenance = useMemo(() => provenanceFromLocator(topic.locator), [topic.locator]);

  const [players, setPlayers] = useState({ embeds: [] as YoutubeEmbedReport[], x: 0, y: 0 });
  const doc = useEditorDocument(topic, baseUrl);

  const post = useCallback((message: Record<string, unknown>) => {
    frame.current?.contentWindow?.postMessage(message, "*");
  }, []);

  /** Saves one version after another, only when it differs from the last one saved. */
  const saveHtml = useCallback(
    (html: string) => {
      const clean = cleanExtractHtml(html);
      chain.current = chain.current
        .then(async () => {
          if (clean === lastSaved.current) return;
          await updateTopicContent(topic.id, clean);
          lastSaved.current = clean;
        })
        .catch((error: unknown) => console.warn("[reading] the extract could not be saved", error));
    },
    [topic.id],
  );

  /** The title with the content as saved last, in the same chain as the content saves. */
  const saveTitle = useCallback(
    (title: string) => {
      const run = chain.current.then(() =>
        updateTopicText(topic.id, { title, content: lastSaved.current }),
      );
      chain.current = run.catch((error: unknown) => {
        console.warn("[reading] the title could not be saved", error);
        setFlash(`Couldn't save the title: ${failureText(error)}`);
      });
      return run;
    },
    [topic.id, setFlash],
  );

  const pendingMarks = useRef(new Map<string, { text: string; kind: "extract" | "cloze" }>());

  const markFallback = useCallback(
    (id: string) => {
      const pending = pendingMarks.current.get(id);
      pendingMarks.current.delete(id);
      if (!pending) return;
      const marked = markTextInNote(lastSaved.current, pending.text, id, pending.kind);
      if (marked !== null) saveHtml(marked);
    },
    [saveHtml],
  );

  const askMark = useCallback(
    (id: string, text: string, kind: "extract" | "cloze") => {
      pendingMarks.current.set(id, { text, kind });
      if (!frame.current?.contentWindow) markFallback(id);
      else
        post(
          kind === "extract"
            ? { type: "articleExtract:applyMark", eid: id }
            : { type: "articleExtract:applyClozeMark", iid: id },
        );
    },
    [post, markFallback],
  );

  const extractOnce = usePaneExtractOnce<TopicRow>(props);
  const extract = useCallback(
    async (m: Extract<ExtractEditorMessage, { type: "extract" }>) => {
      const key = paneExtractKey({
        sourceId: source?.id ?? null,
        topicSourceId: topic.source_id,
        topicId: topic.id,
        text: m.text,
      });
      const id = newTopicId();
      const child = await extractOnce(key, (sortOrder) =>
        insertTopic({
          id,
          source_id: source?.id ?? topic.source_id,
          parent_id: topic.id,
          title: deriveExtractTitle(m.text),
          content: m.markdown?.trim() || selectionToNoteMarkdown(m.text, m.html, baseUrl),
          locator: articleExtractLocator({
            eid: id,
            parentEid: topic.id,
            provenance,
            ...articleParentPlace(topic.locator),
          }),
          ...(sortOrder === undefined ? {} : { sort_order: sortOrder }),
        }),
      );
      if (!child) return;
      askMark(id, m.text, "extract");
      setFlash("Extracted ✓");
      // An extract kept while studying ticks the guide's step.
      if (props.context === "review") void markOnboardingStep("extract");
      await reloadExtracts(child);
    },
    [
      source,
      topic,
      provenance,
      baseUrl,
      askMark,
      extractOnce,
      setFlash,
      reloadExtracts,
      props.context,
    ],
  );

  const checkCard = usePaneCardCheck(props);

  const cloze = useCallback(
    async (m: Extract<ExtractEditorMessage, { type: "tqCloze" }>) => {
      const text = buildClozeDraftFromSelection({
        ...m,
        noteHtml: m.noteHtml || lastSaved.current,
      });
      if (!text || !(await checkCard())) return;
      try {
        const item = await insertItem({
          source_id: source?.id ?? topic.source_id,
          parent_id: topic.id,
          locator: articleCardLocator("article-cloze", provenance, topic.id),
          fields: serializeCardFields({ kind: "cloze", text }),
        });
        askMark(item.id, m.text, "cloze");
        setFlash("Cloze created");
        await props.reloadExtracts();
      } catch (error) {
        console.warn("[reading] the cloze could not be saved", error);
      }
    },
    [source, topic, props, provenance, checkCard, askMark, setFlash],
  );

  const linkExtract = useCallback(async () => {
    if (!link) return;
    try {
      const child = await insertTopic({
        source_id: source?.id ?? topic.source_id,
        parent_id: topic.id,
        title: (link.text || link.url).slice(0, 80),
        content: `${link.text}\n\nLink: ${link.url}`,
        locator: articleLinkLocator(
          { ...provenance, originTitle: link.text || link.url, originUrl: link.url },
          { parentEid: topic.id },
        ),
      });
      setLink(null);
      setFlash("Extracted ✓");
      await props.reloadExtracts(child);
    } catch (error) {
      console.warn("[reading] the link could not be saved", error);
    }
  }, [link, source, topic, provenance, props, setFlash]);

  const handle = useCallback(
    (m: ExtractEditorMessage) => {
      switch (m.type) {
        case "ready": {
          post({ type: "articleExtract:setKeybindings", keys: frameKeys() });
          const at = scroll.current;
          if (at) {
            const send = () =>
              post({ type: "articleExtract:scrollTo", scrollX: at.x, scrollY: at.y });
            send();
            setTimeout(send, 80);
            setTimeout(send, 250);
          }
          break;
        }
        case "selection":
          setSelection(m.text);
          break;
        case "extract":
          void extract(m);
          break;
        case "tqCloze":
          void cloze(m);
          break;
        case "card":
          setCard(m.text);
          break;
        case "link":
          setLink({ url: m.url, text: m.text });
          break;
        case "scroll":
          scroll.current = { x: m.scrollX, y: m.scrollY };
          break;
        case "youtubeEmbeds":
          setPlayers((p) => ({ ...p, embeds: m.embeds }));
          break;
        case "youtubeScroll":
          setPlayers((p) => ({ ...p, x: m.scrollX, y: m.scrollY }));
          break;
        case "edited":
          saveHtml(m.html);
          break;
        case "marked":
        case "clozeMarked": {
          const id = m.type === "marked" ? m.eid : m.iid;
          if (m.ok) {
            pendingMarks.current.delete(id);
            saveHtml(m.html);
          } else markFallback(id);
          break;
        }
      }
    },
    [post, extract, cloze, saveHtml, markFallback],
  );

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      if (!frame.current || event.source !== frame.current.contentWindow) return;
      const message = validateExtractEditorMessage(event.data);
      if (message) handle(message);
    };
    window.addEventListener("message", onMessage);
    const refresh = () => post({ type: "articleExtract:setKeybindings", keys: frameKeys() });
    window.addEventListener(keybindingsChangedEvent, refresh);
    return () => {
      window.removeEventListener("message", onMessage);
      window.removeEventListener(keybindingsChangedEvent, refresh);
    };
  }, [handle, post]);

  const toolbar = usePaneToolbar(
    props.context,
    props.onContentsActionsChange,
    <div className="region-pane-actions" role="toolbar">
      <button
        type="button"
        disabled={!selection.trim()}
        onClick={() => post({ type: "articleExtract:doExtract" })}
      >
        Extract
      </button>
      <button
        type="button"
        disabled={!selection.trim()}
        onClick={() => post({ type: "articleExtract:doTqCloze" })}
      >
        Cloze
      </button>
      <button type="button" onClick={() => setCard(selection.trim())}>
        Card
      </button>
      <RegionPaneTail
        flash={flash}
        onShowFullReader={props.onShowFullReader ? () => props.onShowFullReader?.() : undefined}
      />
    </div>,
  );

  return (
    <div className="region-pane article-extract-pane" data-topic-id={topic.id}>
      {toolbar}
      {link ? (
        <LinkActionBanner
          link={link}
          onDismiss={() => setLink(null)}
          onOpenContents={
            source
              ? () => {
                  openLinkInReader(source.id, link, {
                    topicId: topic.id,
                    returnToReview: props.context !== "contents",
                  });
                  setLink(null);
                }
              : undefined
          }
          onQueue={() => {
            queueLinkedArticle(link);
            setLink(null);
          }}
          onExtract={() => void linkExtract()}
        />
      ) : null}
      <PaneTitle title={topic.title} onSave={saveTitle} />
      <div className="article-extract-stage">
        {doc !== null ? (
          <iframe
            ref={frame}
            className="article-extract-frame"
            title={topic.title || "Extract"}
            sandbox={EXTRACT_EDITOR_SANDBOX}
            srcDoc={doc}
          />
        ) : null}
        <YoutubeOverlayLayer embeds={players.embeds} scrollX={players.x} scrollY={players.y} />
      </div>
      {card !== null ? (
        <CardEditor
          sourceId={source?.id ?? topic.source_id}
          parentId={topic.id}
          locator={articleCardLocator("article-card", provenance, topic.id)}
          contextHint={topic.title}
          initialText={card ? `{{c1::${card}}}` : ""}
          initialMode={card ? "cloze" : "qa"}
          beforeCreate={checkCard}
          onSaved={() => {
            setCard(null);
            void props.reloadExtracts();
          }}
          onCancel={() => setCard(null)}
        />
      ) : null}
    </div>
  );
}

export function ArticleExtractPane(props: RegionPaneProps) {
  if (isHtmlContent(props.topic.content)) return <HtmlExtractPane {...props} />;
  return <ArticleTextPane {...props} />;
}
