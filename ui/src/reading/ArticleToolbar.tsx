// The article reader's toolbar: the frame's controls when the reader draws
// them, the linked page's controls, the actions on the selection, bookmarks
// and endpoint, progress, reading style and auto extract, and the status.

import { useState } from "react";
import { AutoExtractPopover, StylePopover } from "./ArticlePanels";
import type { AutoExtractOptions } from "./articleReaderRules";
import { BookmarksMenu, type BookmarksMenuProps } from "./BookmarksMenu";
import type { ReaderStyle } from "./readerStyle";
import type { ReaderChrome } from "./readerTypes";

export interface ArticleToolbarProps {
  chrome?: ReaderChrome;
  linked: { url: string; title: string } | null;
  linkedActions: {
    back: () => void;
    saveAsSource: () => void;
    queue: () => void;
    openInBrowser: () => void;
  };
  contents: { shown: boolean; open: boolean; name: string; toggle: () => void };
  hasSelection: boolean;
  onExtract: () => void;
  onCloze: () => void;
  onCard: () => void;
  /** Null while a linked page is open or opening: no bookmarks or endpoint then. */
  position:
    | (BookmarksMenuProps & { setEnd: () => void; goEnd: () => void; canGoEnd: boolean })
    | null;
  percent: number;
  style: ReaderStyle;
  onStyle: (patch: Partial<Omit<ReaderStyle, "version">>) => void;
  auto: {
    label: string;
    running: boolean;
    run: () => void;
    options: AutoExtractOptions;
    chapterCount: number | null;
    setOptions: (options: AutoExtractOptions) => void;
  } | null;
  status: string | null;
  revisionError: boolean;
  onRetryRevision: () => void;
  /** " [key]" for an action id, or "". */
  hint: (actionId: string) => string;
}

type Popover = "style" | "auto" | "page" | null;

export function ArticleToolbar(props: ArticleToolbarProps) {
  const { chrome, linked, contents, position, auto, hint } = props;
  const [popover, setPopover] = useState<Popover>(null);
  const toggle = (which: Popover) => setPopover((open) => (open === which ? null : which));
  const closeThen = (action: () => void) => () => {
    setPopover(null);
    action();
  };
  return (
    <div className="article-toolbar" role="toolbar" aria-label="Article reader">
      {chrome ? (
        <>
          <button type="button" onClick={chrome.onClose}>
            ← {chrome.closeLabel}
          </button>
          <span className="article-title">{chrome.sourceTitle}</span>
        </>
      ) : null}
      {linked ? (
        <>
          <span className="article-linked">
            Linked: <span title={linked.url}>{linked.title}</span>
          </span>
          <button type="button" onClick={props.linkedActions.back}>
            Back to source
          </button>
          <div className="article-menu">
            <button type="button" onClick={() => toggle("page")}>
              Page ▾
            </button>
            {popover === "page" ? (
              <div className="article-popover" role="menu">
                <button type="button" onClick={closeThen(props.linkedActions.saveAsSource)}>
                  Save as source
                </button>
                <button type="button" onClick={closeThen(props.linkedActions.queue)}>
                  Queue page
                </button>
                <button type="button" onClick={closeThen(props.linkedActions.openInBrowser)}>
                  Open in browser
                </button>
              </div>
            ) : null}
          </div>
        </>
      ) : null}
      {contents.shown ? (
        <button
          type="button"
          title={`Toggle contents panel${hint("article.toggleContents")}`}
          onClick={contents.toggle}
        >
          {contents.open ? `◀ ${contents.name}` : `${contents.name} ▶`}
        </button>
      ) : null}
      <button
        type="button"
        disabled={!props.hasSelection}
        title={`Extract selection${hint("article.extract")}`}
        onClick={props.onExtract}
      >
        Extract
      </button>
      <button
        type="button"
        disabled={!props.hasSelection}
        title={`Cloze selection${hint("article.tqCloze")}`}
        onClick={props.onCloze}
      >
        Cloze
      </button>
      <button type="button" title={`New card${hint("article.newCard")}`} onClick={props.onCard}>
        + Card
      </button>
      {position ? (
        <>
          <BookmarksMenu {...position} />
          <button
            type="button"
            title={`Set reading endpoint${hint("article.setEndpoint")}`}
            onClick={position.setEnd}
          >
            Set end
          </button>
          <button
            type="button"
            disabled={!position.canGoEnd}
            title={`Go to reading endpoint${hint("article.goEndpoint")}`}
            onClick={position.goEnd}
          >
            Go end
          </button>
        </>
      ) : null}
      <span className="article-progress muted small" title="Reading progress">
        {props.percent}%
      </span>
      <div className="article-menu">
        <button
          type="button"
          title="Reading settings — font size ⟦+ / -⟧, width ⟦f⟧, theme"
          onClick={() => toggle("style")}
        >
          Aa
        </button>
        {popover === "style" ? <StylePopover style={props.style} onChange={props.onStyle} /> : null}
      </div>
      {auto ? (
        <div className="article-menu">
          <button type="button" disabled={auto.running} onClick={auto.run}>
            {auto.label}
          </button>
          <button type="button" aria-label="Auto extract options" onClick={() => toggle("auto")}>
            ⚙
          </button>
          {popover === "auto" ? (
            <AutoExtractPopover
              options={auto.options}
              chapterCount={auto.chapterCount}
              onChange={auto.setOptions}
            />
          ) : null}
        </div>
      ) : null}
      {chrome ? (
        <button type="button" onClick={chrome.togglePanel}>
          {chrome.panelVisible ? "Hide panel ❯" : "❮ Show panel"}
        </button>
      ) : null}
      {props.status ? (
        <span className="article-status" role="status">
          {props.status}
        </span>
      ) : null}
      {props.revisionError ? (
        <span className="article-revision-error" role="alert">
          Highlight not saved{" "}
          <button type="button" onClick={props.onRetryRevision}>
            Retry
          </button>
        </span>
      ) : null}
    </div>
  );
}
