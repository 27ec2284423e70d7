// The toolbar of the text readers (articles, books, Markdown): the frame's
// controls when the reader draws them, a linked page's controls, the actions
// on the selection, bookmarks and endpoint, progress, reading style and auto
// extract, and the status.

import { useState } from "react";
import { BookmarksMenu, type BookmarksMenuProps } from "../bookmarks/BookmarksMenu";
import { ReaderTypographyButton } from "../frame/ReaderTypographyButton";
import type { ReaderStyle } from "../frame/readerStyle";
import type { ReaderChrome } from "../frame/readerTypes";
import { AutoExtractPopover, type SectionPopoverOptions } from "./ArticlePanels";
import type { AutoExtractOptions } from "./articleReaderRules";

export interface ArticleToolbarProps<T extends SectionPopoverOptions = AutoExtractOptions> {
  chrome?: ReaderChrome;
  linked?: { url: string; title: string } | null;
  linkedActions?: {
    back: () => void;
    saveAsSource: () => void;
    queue: () => void;
    openInBrowser: () => void;
  };
  contents: { shown: boolean; open: boolean; name: string; toggle: () => void };
  hasSelection: boolean;
  /** An action on the selection is running: the actions wait. */
  busy?: boolean;
  onExtract: () => void;
  onCloze: () => void;
  onCard: () => void;
  /** Null while a linked page is open or opening: no bookmarks or endpoint then. */
  position: PositionControlsProps | null;
  percent: number;
  /** The progress as shown; "<percent>%" when not given. */
  progressLabel?: string;
  style: ReaderStyle;
  onStyle: (patch: Partial<Omit<ReaderStyle, "version">>) => void;
  auto: {
    label: string;
    running: boolean;
    run: () => void;
    options: T;
    chapterCount: number | null;
    setOptions: (options: T) => void;
    rootLabel?: string;
  } | null;
  status: string | null;
  revisionError?: boolean;
  onRetryRevision?: () => void;
  /** " [key]" for an action id, or "". */
  hint: (actionId: string) => string;
}

type Popover = "auto" | "page" | null;

export type PositionControlsProps = BookmarksMenuProps & {
  setEnd: () => void;
  goEnd: () => void;
  canGoEnd: boolean;
};

/** Bookmarks and the reading endpoint, as every text reader's toolbar shows them. */
export function ReaderPositionControls(props: {
  position: PositionControlsProps;
  hint: (actionId: string) => string;
}) {
  const { position, hint } = props;
  return (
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
  );
}

export function ArticleToolbar<T extends SectionPopoverOptions = AutoExtractOptions>(
  props: ArticleToolbarProps<T>,
) {
  const { chrome, linked, linkedActions, contents, position, auto, hint } = props;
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
      {linked && linkedActions ? (
        <>
          <span className="article-linked">
            Linked: <span title={linked.url}>{linked.title}</span>
          </span>
          <button type="button" onClick={linkedActions.back}>
            Back to source
          </button>
          <div className="article-menu">
            <button type="button" onClick={() => toggle("page")}>
              Page ▾
            </button>
            {popover === "page" ? (
              <div className="article-popover" role="menu">
                <button type="button" onClick={closeThen(linkedActions.saveAsSource)}>
                  Save as source
                </button>
                <button type="button" onClick={closeThen(linkedActions.queue)}>
                  Queue page
                </button>
                <button type="button" onClick={closeThen(linkedActions.openInBrowser)}>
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
        disabled={!props.hasSelection || props.busy}
        title={`Extract selection${hint("article.extract")}`}
        onClick={props.onExtract}
      >
        Extract
      </button>
      <button
        type="button"
        disabled={!props.hasSelection || props.busy}
        title={`Cloze selection${hint("article.tqCloze")}`}
        onClick={props.onCloze}
      >
        Cloze
      </button>
      <button
        type="button"
        disabled={props.busy}
        title={`New card${hint("article.newCard")}`}
        onClick={props.onCard}
      >
        + Card
      </button>
      {position ? <ReaderPositionControls position={position} hint={hint} /> : null}
      <span className="article-progress muted small" title="Reading progress">
        {props.progressLabel ?? `${props.percent}%`}
      </span>
      <ReaderTypographyButton
        readerStyle={props.style}
        patchReaderStyle={props.onStyle}
        title="Reading settings — font size ⟦+ / -⟧, width ⟦f⟧, theme"
      />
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
              rootLabel={auto.rootLabel}
            />
          ) : null}
        </div>
      ) : null}
      {chrome ? (
        <button
          type="button"
          title={`Toggle the source Contents panel${hint("reader.togglePanel")}`}
          onClick={chrome.togglePanel}
        >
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
