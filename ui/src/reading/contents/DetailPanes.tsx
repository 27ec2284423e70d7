// The detail pane beside the tree for the focused row: a source with its
// reader inline, a topic or folder with its note, a card with its sides, the
// provenance panel, and the form that creates a sub-topic or a folder. Writes
// go through the area's actions, which keep the undo entries and the tree.

import { type ReactNode, useEffect, useState } from "react";
import { CardEditor } from "../../capture/editor/CardEditor";
import { readCardFields } from "../../capture/editor/cardFields";
import { NoteMarkdownEditor } from "../../capture/noteEditor/NoteMarkdownEditor";
import { ObsidianOpenButton } from "../../obsidian/ObsidianOpenButton";
import { opener } from "../../platform";
import type { ItemRow } from "../../storage/repositories/items";
import type { SourceRow } from "../../storage/repositories/sources";
import type { TopicRow, TopicTreeRow } from "../../storage/repositories/topics";
import type { DeckRow } from "../../study/decks/decks";
import { priorityPercent } from "../../study/scheduling/priority";
import { extractLabel } from "../frame/extractLabel";
import { ReaderSkeleton } from "../frame/ReaderSkeleton";
import type { LinkedPageTarget } from "../frame/readerTypes";
import { isHtmlContent } from "../html/articleHtml";
import { isHttpUrl } from "../html/httpUrl";
import { describeProvenance } from "../locators/provenance";
import { RegionExtractPane } from "../panes/RegionExtractPane";
import { regionPaneKind } from "../panes/regionPaneRules";
import { renderClozeHtml } from "../text/clozeMarkdown";
import type { ReaderLink } from "../text/linkActions";
import { MarkdownContent } from "../text/MarkdownContent";
import { type CardDraft, TopicNote } from "../text/TopicNote";
import { CARD_BADGE, isOcclusionCard, stateName, topicBadge, topicRole } from "./nodeDisplay";
import { PreviewDocument } from "./PreviewDocument";
import { contentsPreflight, nextSortOrderUnder } from "./preflight";

/** What the panes may ask of the area. */
export interface DetailActions {
  openReader: (source: SourceRow, topicId: string | null) => void;
  setState: (topic: TopicTreeRow, state: "active" | "suspended" | "done") => void;
  addCard: (topic: TopicTreeRow) => void;
  addTopic: (topic: TopicTreeRow) => void;
  rename: (topic: TopicTreeRow) => void;
  renameSource: (source: SourceRow, root: TopicTreeRow, name: string) => Promise<void>;
  remove: (node: { kind: "topic" | "item"; id: string }) => void;
  saveTopicText: (topic: TopicTreeRow, title: string, content: string) => Promise<boolean>;
  editCard: (card: ItemRow) => void;
  relink: (source: SourceRow) => Promise<boolean>;
  moveSourceToDeck: (source: SourceRow, deck: DeckRow) => void;
  openLinkedPage: (sourceId: string, originTopicId: string, link: ReaderLink) => void;
  linkExtract: (topic: TopicTreeRow, link: ReaderLink) => void;
  extractCreated: (topic: TopicTreeRow) => void;
  /** Writes from a note's text actions: undo entries, the tree, the card editor. */
  noteExtracted: (parent: TopicTreeRow, created: TopicRow) => void;
  noteClozeCreated: (parent: TopicTreeRow, card: ItemRow) => void;
  noteCard: (parent: TopicTreeRow, draft: CardDraft) => void;
  reportFailure: (message: string) => void;
}

const RELINK_TYPES = new Set(["video", "pdf"]);
const LINKED_PAGE_TYPES = new Set(["article", "book", "website"]);

function StateChip({ state }: { state: string }) {
  return <span className={`contents-state-chip contents-state-${state}`}>{stateName(state)}</span>;
}

function StateButtons(props: {
  topic: TopicTreeRow;
  noun: "source" | "topic";
  actions: DetailActions;
}) {
  const { topic, noun, actions } = props;
  if (topic.state !== "active") {
    return (
      <button
        type="button"
        title={`Put this ${noun} back into Study`}
        onClick={() => actions.setState(topic, "active")}
      >
        Reactivate
      </button>
    );
  }
  return (
    <>
      <button
        type="button"
        title={`Stop resurfacing this ${noun} in Study`}
        onClick={() => actions.setState(topic, "done")}
      >
        Done
      </button>
      <button
        type="button"
        title={`Hide this ${noun} from Study until reactivated`}
        onClick={() => actions.setState(topic, "suspended")}
      >
        Pause
      </button>
    </>
  );
}

/** Only web addresses open in the browser; other schemes stay with their own handlers. */
export function OpenInBrowserButton({ url }: { url: string }) {
  const web = isHttpUrl(url);
  return (
    <button
      type="button"
      disabled={!web}
      title={web ? url : "Only http and https links open in the browser"}
      onClick={() => {
        if (web) void opener.openUrl(url.trim()).catch(() => undefined);
      }}
    >
      Open in browser
    </button>
  );
}

const localDateTime = (ms: number) => new Date(ms).toLocaleString();

export function ProvenancePanel(props: {
  locator: string | null;
  source: SourceRow | null | undefined;
}) {
  const p = describeProvenance(props.locator, props.source ?? null);
  if (!props.source && !p.url && !p.locatorKind && p.capturedAt === null) return null;
  const rows: Array<[string, ReactNode]> = [["Title", p.title]];
  if (p.domain) rows.push(["Website", p.domain]);
  if (p.url) rows.push(["URL", p.url]);
  if (p.sourceTitle && p.sourceTitle !== p.title) rows.push(["Saved source", p.sourceTitle]);
  if (p.sourceType) rows.push(["Type", p.sourceType]);
  if (p.locatorKind) rows.push(["Locator", p.locatorKind]);
  if (p.capturedAt !== null) rows.push(["Captured", localDateTime(p.capturedAt)]);
  return (
    <section className="contents-provenance" aria-label="Source and provenance details">
      <dl>
        {rows.map(([k, v]) => (
          <div key={k} className="contents-detail-row">
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
      {p.url ? <OpenInBrowserButton url={p.url} /> : null}
    </section>
  );
}

export function SourceDetail(props: {
  source: SourceRow;
  root: TopicTreeRow;
  decks: DeckRow[];
  actions: DetailActions;
  linkedPageTarget: LinkedPageTarget | null;
  /** Buttons other features add to the header (vault note and the like). */
  extraActions?: ReactNode;
}) {
  const { source, root, actions, decks } = props;
  const [renaming, setRenaming] = useState<string | null>(null);
  const [more, setMore] = useState(false);
  const [linked, setLinked] = useState(false);
  const [deckChoice, setDeckChoice] = useState(false);
  const badge = topicBadge(root, source);
  // biome-ignore lint/correctness/useExhaustiveDependencies: another source starts with the pane closed
  useEffect(() => {
    setRenaming(null);
    setMore(false);
  }, [source.id]);
  const saveRename = () => {
    const name = (renaming ?? "").trim();
    setRenaming(null);
    if (name !== "" && name !== source.title.trim()) void actions.renameSource(source, root, name);
  };
  return (
    <div className="contents-detail-source">
      <header className="contents-detail-header">
        <span className={badge.className} title={badge.title}>
          {badge.letter}
        </span>
        {renaming === null ? (
          // biome-ignore lint/a11y/useKeyWithClickEvents: "Rename" offers the same from the keyboard
          <h2 className="contents-detail-title" onClick={() => setRenaming(source.title)}>
            {source.title || "(untitled)"}
          </h2>
        ) : (
          <input
            className="contents-detail-title-input"
            // biome-ignore lint/a11y/noAutofocus: the learner just asked to rename
            autoFocus
            value={renaming}
            onChange={(e) => setRenaming(e.target.value)}
            onBlur={() => setRenaming(null)}
            onKeyDown={(e) => {
              if (e.key === "Enter") saveRename();
              if (e.key === "Escape") {
                e.stopPropagation();
                setRenaming(null);
              }
            }}
          />
        )}
        <span className="muted small">
          {source.type} · Priority {priorityPercent(root.priority)}%
        </span>
        <StateChip state={root.state} />
      </header>
      <div className="contents-detail-actions">
        {props.extraActions}
        <button type="button" onClick={() => actions.openReader(source, null)}>
          Open in reader
        </button>
        <ObsidianOpenButton source={source} topic={root} />
        <StateButtons topic={root} noun="source" actions={actions} />
        <button
          type="button"
          title="Add a flashcard under this source"
          onClick={() => actions.addCard(root)}
        >
          + Card
        </button>
        <button
          type="button"
          title="Add a sub-topic under this source"
          onClick={() => actions.addTopic(root)}
        >
          + Topic
        </button>
        <button type="button" onClick={() => actions.rename(root)}>
          Rename
        </button>
        <button
          type="button"
          className="danger"
          title="Delete this source"
          onClick={() => actions.remove({ kind: "topic", id: root.id })}
        >
          Delete
        </button>
        <button type="button" onClick={() => setMore((m) => !m)}>
          More details
        </button>
      </div>
      {more ? (
        <dl className="contents-more">
          <div className="contents-detail-row">
            <dt>Type</dt>
            <dd>{source.type}</dd>
          </div>
          <div className="contents-detail-row">
            <dt>Priority</dt>
            <dd>{priorityPercent(root.priority)}%</dd>
          </div>
          {source.path ? (
            <div className="contents-detail-row">
              <dt>Path</dt>
              <dd>{source.path}</dd>
            </div>
          ) : null}
          {source.url ? (
            <div className="contents-detail-row">
              <dt>URL</dt>
              <dd>{source.url}</dd>
            </div>
          ) : null}
          <div className="contents-detail-buttons">
            {source.url ? <OpenInBrowserButton url={source.url} /> : null}
            {RELINK_TYPES.has(source.type) ? (
              <button
                type="button"
                onClick={() =>
                  void actions.relink(source).then((ok) => {
                    if (!ok) return;
                    setLinked(true);
                    window.setTimeout(() => setLinked(false), 2000);
                  })
                }
              >
                {linked ? "Linked ✓" : "Re-link file..."}
              </button>
            ) : null}
            {decks.length > 1 ? (
              deckChoice ? (
                <select
                  aria-label="Move source to deck"
                  defaultValue=""
                  onChange={(e) => {
                    const deck = decks.find((d) => d.id === e.target.value);
                    setDeckChoice(false);
                    if (deck) actions.moveSourceToDeck(source, deck);
                  }}
                >
                  <option value="" disabled>
                    Choose deck...
                  </option>
                  {decks.map((d) => (
                    <option key={d.id} value={d.id}>
                      {d.name || "Untitled deck"}
                    </option>
                  ))}
                </select>
              ) : (
                <button type="button" onClick={() => setDeckChoice(true)}>
                  Move source to deck
                </button>
              )
            ) : null}
          </div>
        </dl>
      ) : null}
      <div className="contents-inline-reader">
        <ReaderSkeleton
          key={`${source.id}:${props.linkedPageTarget?.nonce ?? 0}`}
          source={source}
          inline
          onClose={() => undefined}
          structuralPreflight={contentsPreflight}
          onExtractCreated={actions.extractCreated}
          linkedPageTarget={props.linkedPageTarget}
        />
      </div>
    </div>
  );
}

export function TopicDetail(props: {
  topic: TopicTreeRow;
  full: TopicRow | null;
  source: SourceRow | undefined;
  actions: DetailActions;
  /** Panes and buttons other features add for this topic. */
  extraActions?: ReactNode;
}) {
  const { topic, full, source, actions } = props;
  const role = topicRole(topic);
  const badge = topicBadge(topic, source);
  const [editing, setEditing] = useState<{ title: string; content: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [more, setMore] = useState(false);
  const [paneActions, setPaneActions] = useState<ReactNode | null>(null);
  // biome-ignore lint/correctness/useExhaustiveDependencies: another topic starts with the pane closed
  useEffect(() => {
    setEditing(null);
    setPaneActions(null);
    setMore(false);
  }, [topic.id]);
  const content = full?.content ?? null;
  const save = async () => {
    if (!editing || saving) return;
    setSaving(true);
    const ok = await actions.saveTopicText(topic, editing.title, editing.content);
    setSaving(false);
    if (ok) setEditing(null);
  };
  const linkedPageOffered =
    source !== undefined && LINKED_PAGE_TYPES.has(source.type) && !!source.path;

  let body: ReactNode;
  if (editing) {
    body = (
      <div className="contents-edit">
        <input
          className="contents-edit-title"
          placeholder="Title…"
          value={editing.title}
          onChange={(e) => setEditing({ ...editing, title: e.target.value })}
          onKeyDown={(e) => {
            if (e.key === "Escape") setEditing(null);
          }}
        />
        <NoteMarkdownEditor
          value={editing.content}
          onChange={(text) => setEditing((e) => (e ? { ...e, content: text } : e))}
          placeholder="Body…  Supports markdown plus $math$ and $$display math$$."
          minRows={8}
          onSaveShortcut={() => void save()}
          onCancelShortcut={() => setEditing(null)}
        />
        <div className="contents-edit-actions">
          <button type="button" disabled={saving} onClick={() => void save()}>
            {saving ? "Saving…" : "Save"}
          </button>
          <button type="button" onClick={() => setEditing(null)}>
            Cancel
          </button>
        </div>
      </div>
    );
  } else if (content === null) {
    body = <p className="muted small">Loading…</p>;
  } else if (isHtmlContent(content)) {
    body = <PreviewDocument html={content} />;
  } else if (content.trim() === "") {
    body = <p className="muted">(no content)</p>;
  } else {
    body = (
      <TopicNote
        key={topic.id}
        topic={full ?? { id: topic.id, source_id: topic.source_id, locator: topic.locator }}
        content={content}
        className="contents-note"
        checkDestination={async (kind) => {
          try {
            return (await contentsPreflight[kind](topic.id)) === true;
          } catch {
            return false;
          }
        }}
        nextSortOrder={() => nextSortOrderUnder(topic.id)}
        onExtracted={(created) => actions.noteExtracted(topic, created)}
        onClozeCreated={(card) => actions.noteClozeCreated(topic, card)}
        onCard={(draft) => actions.noteCard(topic, draft)}
        onFailure={actions.reportFailure}
        onOpenLinkInContents={
          linkedPageOffered && source
            ? (link) => actions.openLinkedPage(source.id, topic.id, link)
            : undefined
        }
        onExtractLink={(link) => actions.linkExtract(topic, link)}
      />
    );
  }

  // Extracts cut from a PDF page, an image or an article read on in their region pane,
  // whose buttons join this action bar.
  if (!editing && full && source && regionPaneKind(full, source.type) !== null) {
    body = (
      <RegionExtractPane
        key={full.id}
        topic={full}
        context="contents"
        onContentsActionsChange={setPaneActions}
        reloadExtracts={(created) => {
          if (created) actions.extractCreated(created);
        }}
        resolveTopicSortOrder={() => nextSortOrderUnder(topic.id)}
        beforeCardCreate={() => contentsPreflight.card(topic.id)}
        onShowFullReader={() => actions.openReader(source, topic.id)}
        fallback={body}
      />
    );
  }

  return (
    <div className="contents-detail-topic">
      <header className="contents-detail-header">
        <span className={badge.className} title={badge.title}>
          {badge.letter}
        </span>
        <h2 className="contents-detail-title">{topic.title.trim() || "(no title)"}</h2>
        <span className="muted small">
          Priority {priorityPercent(topic.priority)}% · Interval {Math.round(topic.interval)}d
        </span>
        <StateChip state={topic.state} />
      </header>
      <div className="contents-detail-actions">
        {paneActions}
        {props.extraActions}
        {role !== "folder" && source ? (
          <button type="button" onClick={() => actions.openReader(source, topic.id)}>
            Open in reader
          </button>
        ) : null}
        <button type="button" onClick={() => setMore((m) => !m)}>
          More details
        </button>
        <StateButtons topic={topic} noun="topic" actions={actions} />
        <button
          type="button"
          title={full ? "Edit title and body" : "Loading…"}
          disabled={!full}
          onClick={() => full && setEditing({ title: full.title, content: full.content })}
        >
          Edit
        </button>
        <button type="button" onClick={() => actions.addCard(topic)}>
          + Card
        </button>
        <button type="button" onClick={() => actions.addTopic(topic)}>
          + Topic
        </button>
        <button
          type="button"
          className="danger"
          title="Delete this topic"
          onClick={() => actions.remove({ kind: "topic", id: topic.id })}
        >
          Delete
        </button>
      </div>
      {more ? <ProvenancePanel locator={topic.locator} source={source} /> : null}
      <div className="contents-detail-body">{body}</div>
    </div>
  );
}

function dueText(due: number | null | undefined): string {
  return typeof due === "number" && Number.isFinite(due) ? new Date(due).toLocaleDateString() : "—";
}

function sideTexts(card: ItemRow): { front: ReactNode; back: ReactNode } {
  const read = readCardFields(card.fields, card.template_id);
  const c = read.content;
  const md = (text: string) =>
    text.trim() === "" ? <span className="muted">(empty)</span> : <MarkdownContent text={text} />;
  const html = (h: string) => (
    // biome-ignore lint/security/noDangerouslySetInnerHtml: the cloze renderer escapes the card text
    <div className="contents-card-html" dangerouslySetInnerHTML={{ __html: h }} />
  );
  switch (c.kind) {
    case "cloze":
      return {
        front: html(renderClozeHtml(c.text, false)),
        back: html(renderClozeHtml(c.text, true)),
      };
    case "choice":
      return {
        front: (
          <>
            {md(c.prompt)}
            <ul>
              {c.options.map((o, i) => (
                // biome-ignore lint/suspicious/noArrayIndexKey: options have no id and never reorder
                <li key={i}>{i === c.correctIndex ? <strong>{o}</strong> : o}</li>
              ))}
            </ul>
          </>
        ),
        back:
          c.correctIndex !== null && c.options[c.correctIndex]
            ? md(c.options[c.correctIndex] as string)
            : md(""),
      };
    case "type":
      return { front: md(c.prompt), back: md(c.answer) };
    case "slider":
      return { front: md(c.question), back: <p>{c.target}%</p> };
    case "sides":
      return { front: md(c.front), back: md(c.back) };
    case "template": {
      const values = Object.values(c.values);
      return {
        front: md(c.storedFront || values[0] || ""),
        back: md(c.storedBack || values[1] || ""),
      };
    }
    case "entries":
      return { front: md(c.entries[0]?.text ?? ""), back: md(c.entries[1]?.text ?? "") };
    default:
      return { front: md(""), back: md("") };
  }
}

export function CardDetail(props: {
  card: ItemRow;
  source: SourceRow | undefined;
  actions: DetailActions;
  extraActions?: ReactNode;
}) {
  const { card, actions } = props;
  const [revealed, setRevealed] = useState(false);
  const [more, setMore] = useState(false);
  // biome-ignore lint/correctness/useExhaustiveDependencies: another card starts hidden
  useEffect(() => {
    setRevealed(false);
    setMore(false);
  }, [card.id]);
  const sides = sideTexts(card);
  return (
    <div className="contents-detail-card">
      <header className="contents-detail-header">
        <span className={CARD_BADGE.className} title={CARD_BADGE.title}>
          {CARD_BADGE.letter}
        </span>
        <h2 className="contents-detail-title">Flashcard</h2>
        <span className="muted small">
          {card.state} · {card.reps} reps · {card.lapses} lapses · Due {dueText(card.due)}
        </span>
      </header>
      <div className="contents-detail-actions">
        {props.extraActions}
        <button type="button" onClick={() => setMore((m) => !m)}>
          More details
        </button>
        {isOcclusionCard(card.fields) ? null : (
          <button type="button" onClick={() => actions.editCard(card)}>
            Edit
          </button>
        )}
        <button
          type="button"
          className="danger"
          title="Delete this card"
          onClick={() => actions.remove({ kind: "item", id: card.id })}
        >
          Delete
        </button>
      </div>
      {more ? <ProvenancePanel locator={card.locator} source={props.source} /> : null}
      <section className="contents-card-side">
        <h3>Front</h3>
        {sides.front}
      </section>
      {revealed ? (
        <section className="contents-card-side">
          <h3>Back</h3>
          {sides.back}
        </section>
      ) : (
        <button type="button" onClick={() => setRevealed(true)}>
          Reveal answer
        </button>
      )}
    </div>
  );
}

export function CreateTopicForm(props: {
  parent: TopicTreeRow | null;
  decks: DeckRow[];
  onCancel: () => void;
  onSave: (input: { title: string; content: string; deckId: string | null }) => Promise<void>;
}) {
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const defaultDeck = props.decks.find((d) => d.is_default === 1)?.id ?? null;
  const [deckId, setDeckId] = useState<string | null>(defaultDeck);
  const [saving, setSaving] = useState(false);
  const save = async () => {
    if (title.trim() === "" || saving) return;
    setSaving(true);
    try {
      await props.onSave({ title: title.trim(), content, deckId });
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="contents-create">
      <h2>{props.parent ? "New sub-topic" : "New folder / concept"}</h2>
      {props.parent ? <p className="muted small">Under {extractLabel(props.parent)}</p> : null}
      <input
        className="contents-create-title"
        placeholder="Title…"
        // biome-ignore lint/a11y/noAutofocus: the form opens for typing
        autoFocus
        value={title}
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void save();
          if (e.key === "Escape") props.onCancel();
        }}
      />
      <NoteMarkdownEditor
        value={content}
        onChange={setContent}
        placeholder="Body (optional)…  Supports markdown plus $math$ and $$display math$$."
        minRows={5}
        onSaveShortcut={() => void save()}
        onCancelShortcut={props.onCancel}
      />
      {props.decks.length > 1 ? (
        <label className="contents-create-deck">
          Deck:{" "}
          <select value={deckId ?? ""} onChange={(e) => setDeckId(e.target.value || null)}>
            {props.decks.map((d) => (
              <option key={d.id} value={d.id}>
                {d.name || "Untitled deck"}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <div className="contents-edit-actions">
        <button type="button" disabled={title.trim() === "" || saving} onClick={() => void save()}>
          Save
        </button>
        <button type="button" onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}

export function LinkedPageView(props: {
  topic: TopicTreeRow;
  source: SourceRow;
  target: LinkedPageTarget;
  onBack: () => void;
}) {
  return (
    <div className="contents-linked-page">
      <header className="contents-detail-header">
        <h2 className="contents-detail-title">
          {props.topic.title.trim() || "(untitled extract)"}
        </h2>
        <span className="muted small">Linked page</span>
        <button type="button" onClick={props.onBack}>
          Back to extract
        </button>
      </header>
      <div className="contents-inline-reader">
        <ReaderSkeleton
          key={`${props.source.id}:${props.target.nonce}`}
          source={props.source}
          inline
          onClose={props.onBack}
          initialTopicId={props.topic.id}
          autoPersistRootPosition={false}
          structuralPreflight={contentsPreflight}
          linkedPageTarget={props.target}
          loadingLabel="Loading linked page..."
        />
      </div>
    </div>
  );
}

export { CardEditor };
