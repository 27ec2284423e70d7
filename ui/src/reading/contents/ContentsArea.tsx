// The Contents area: the whole collection as one tree beside a detail pane.
// This module holds the area's state (tree model, selection, detail mode,
// dialogs, the full reader, imports) and the actions the panes call; the
// rules live in plain modules beside it (ordering, reveal, preflight, moves).

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { ImportProgress } from "../../capture/add/folderImport";
import { CardEditor } from "../../capture/editor/CardEditor";
import { isCardEditorOpen } from "../../capture/editor/cardEditorOpen";
import { dialog, onDragDrop } from "../../platform";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import { showUndoToast, undoAppliedEvent, undoStack } from "../../shell/undoStack";
import { deleteItems, deleteTopic } from "../../storage/cascadeDelete";
import { relinkSource } from "../../storage/relink";
import {
  getItemsByIds,
  type ItemRow,
  listSubtreeDrillItems,
  updateItemFields,
} from "../../storage/repositories/items";
import { getSource, renameSource, type SourceRow } from "../../storage/repositories/sources";
import {
  countSubtreeTopics,
  getTopicTreeRows,
  insertTopic,
  setSubtreePriority,
  type TopicTreeRow,
  updateTopicText,
} from "../../storage/repositories/topics";
import { type SearchResult, searchSourcesAndTopics } from "../../storage/search";
import { moveSourceToDeck } from "../../study/decks/deckMoves";
import { type DeckRow, listDecks } from "../../study/decks/decks";
import { DrillSession } from "../../study/drill/DrillSession";
import { priorityFromPercent, priorityPercent } from "../../study/scheduling/priority";
import { updateTopicSchedule } from "../../study/scheduling/topicSchedule";
import { extractLabel } from "../frame/extractLabel";
import { ReaderSkeleton } from "../frame/ReaderSkeleton";
import { getReader } from "../frame/readerRegistry";
import type { LinkedPageTarget } from "../frame/readerTypes";
import { ensureRootTopic } from "../locators/rootTopic";
import type { ReaderLink } from "../text/linkActions";
import { insertNoteLinkExtract } from "../text/noteLinkExtract";
import type { CardDraft } from "../text/TopicNote";
import { CardsView } from "./CardsView";
import {
  ContextMenu,
  DeleteDialog,
  type DeleteKind,
  deleteKindOf,
  type MenuEntry,
  RenameDialog,
  SectionPriorityDialog,
} from "./ContentsDialogs";
import { ContentsTree, type DropTarget } from "./ContentsTree";
import { importIntoContents, importProgressText } from "./contentsImport";
import {
  CardDetail,
  CreateTopicForm,
  type DetailActions,
  LinkedPageView,
  SourceDetail,
  TopicDetail,
} from "./DetailPanes";
import { deleteNodes } from "./deleteNodes";
import {
  type MoveOutcome,
  moveCardOnto,
  moveGroupOnto,
  moveTopicOnto,
  moveTopicsToTopLevel,
} from "./moves";
import { cardPreviewLabel, topicBadge, topicRole } from "./nodeDisplay";
import {
  cardDestination,
  contentsPreflight,
  nextSortOrderUnder,
  nextTopLevelOrders,
} from "./preflight";
import { type NodeRef, nodeKey, parseNodeKey } from "./reveal";
import { clickSelection, emptySelection, type Selection, topMostNodes } from "./selection";
import { TreeModel } from "./treeModel";
import "./contents.css";

export interface ContentsAreaProps {
  openSourceId?: string | null;
  openTopicId?: string | null;
  /** A card whose place the reader opens at (inside the topic above). */
  openCardId?: string | null;
  openLinkedPageTarget?: LinkedPageTarget | null;
  returnToReviewOnClose?: boolean;
  onOpenConsumed?: () => void;
  onReaderClosed?: (returnToReview: boolean) => void;
}

type DetailMode =
  | { mode: "view" }
  | { mode: "add-card"; parent: TopicTreeRow; draft?: CardDraft }
  | { mode: "add-topic"; parent: TopicTreeRow }
  | { mode: "add-root-folder" }
  | { mode: "edit-card"; card: ItemRow };

interface FullReader {
  source: SourceRow;
  topicId: string | null;
  cardId: string | null;
  returnToReview: boolean;
  nonce: number;
  linkedPageTarget: LinkedPageTarget | null;
}

interface LinkedPage {
  sourceId: string;
  originTopicId: string;
  target: LinkedPageTarget;
}

const SIDEBAR_KEY = "bw_contents_sidebar";
const SIDEBAR_W_KEY = "bw_contents_sidebar_w";
const DEFAULT_WIDTH = 280;

function readWidth(): number {
  const n = Number(localStorage.getItem(SIDEBAR_W_KEY));
  return Number.isFinite(n) && n >= 180 && n <= 720 ? n : DEFAULT_WIDTH;
}

const label40 = (t: { title?: string | null; content?: string | null; locator?: string | null }) =>
  extractLabel(t).slice(0, 40);
const title40 = (text: string) => text.slice(0, 40);
let nonceCounter = 0;
const nextNonce = () => ++nonceCounter;

export default function ContentsArea(props: ContentsAreaProps) {
  const modelRef = useRef<TreeModel | null>(null);
  modelRef.current ??= new TreeModel();
  const model = modelRef.current;
  const version = useSyncExternalStore(
    useCallback((l: () => void) => model.subscribe(l), [model]),
    () => model.version,
  );

  const [view, setView] = useState<"tree" | "cards">("tree");
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const [detail, setDetail] = useState<DetailMode>({ mode: "view" });
  const [fullReader, setFullReader] = useState<FullReader | null>(null);
  const [linkedPage, setLinkedPage] = useState<LinkedPage | null>(null);
  const [decks, setDecks] = useState<DeckRow[]>([]);
  const [search, setSearch] = useState("");
  const [results, setResults] = useState<SearchResult[] | null>(null);
  const [searching, setSearching] = useState(false);
  const [deleteReq, setDeleteReq] = useState<Array<
    NodeRef & { name: string; kind2: DeleteKind }
  > | null>(null);
  const [renameReq, setRenameReq] = useState<TopicTreeRow | null>(null);
  const [priorityReq, setPriorityReq] = useState<{
    topic: TopicTreeRow;
    size: number | null;
  } | null>(null);
  const [menu, setMenu] = useState<{ node: NodeRef; x: number; y: number } | null>(null);
  const [drill, setDrill] = useState<TopicTreeRow | null>(null);
  const [importing, setImporting] = useState<string | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const [sidebarOpen, setSidebarOpen] = useState(
    () => localStorage.getItem(SIDEBAR_KEY) !== "false",
  );
  const [width, setWidth] = useState(readWidth);
  const [scrollTo, setScrollTo] = useState<{ key: string; nonce: number } | null>(null);
  const [focusedTopic, setFocusedTopic] = useState<TopicTreeRow | null>(null);
  const [focusedCard, setFocusedCard] = useState<ItemRow | null>(null);
  const [fullTopic, setFullTopic] = useState<Awaited<ReturnType<TreeModel["fullTopic"]>>>(null);
  const searchField = useRef<HTMLInputElement>(null);

  const snapshot = {
    selection,
    detail,
    fullReader,
    drill,
    deleteReq,
    results,
    importing,
    menu,
    renameReq,
    priorityReq,
  };
  const latest = useRef(snapshot);
  latest.current = snapshot;

  // The first 250 top-level topics and the decks on mount.
  useEffect(() => {
    void model.loadTopLevel();
    listDecks().then(setDecks, () => undefined);
  }, [model]);

  // The row in focus, read when it is not loaded.
  const focus = selection.focus ? parseNodeKey(selection.focus) : null;
  // biome-ignore lint/correctness/useExhaustiveDependencies: `version` brings changed rows in
  useEffect(() => {
    let live = true;
    if (!focus) {
      setFocusedTopic(null);
      setFocusedCard(null);
      return;
    }
    if (focus.kind === "topic") {
      setFocusedCard(null);
      const known = model.topics.get(focus.id);
      if (known) setFocusedTopic(known);
      else
        getTopicTreeRows([focus.id]).then((rows) => {
          if (!live) return;
          const row = rows[0] ?? null;
          if (row) {
            model.topics.set(row.id, row);
            void model.fetchSources([row]).then(() => model.changed());
          }
          setFocusedTopic(row);
        });
    } else {
      setFocusedTopic(null);
      const known = model.cards.get(focus.id);
      if (known) setFocusedCard(known);
      else getItemsByIds([focus.id]).then((rows) => live && setFocusedCard(rows[0] ?? null));
    }
    return () => {
      live = false;
    };
  }, [focus?.kind, focus?.id, version, model]);

  // The focused topic's whole row (content) for the detail pane.
  const focusedTopicId = focusedTopic?.id ?? null;
  const focusedModified = focusedTopic?.modified ?? 0;
  // biome-ignore lint/correctness/useExhaustiveDependencies: a changed row is read again
  useEffect(() => {
    let live = true;
    setFullTopic(null);
    if (!focusedTopicId) return;
    model.fullTopic(focusedTopicId).then((row) => live && setFullTopic(row));
    return () => {
      live = false;
    };
  }, [focusedTopicId, focusedModified, model]);

  const select = useCallback(
    async (node: NodeRef) => {
      const key = nodeKey(node);
      setSelection({ selected: new Set([key]), focus: key, anchor: key });
      setDetail({ mode: "view" });
      setLinkedPage(null);
      const { shown } = await model.reveal([node]);
      if (shown.includes(key)) setScrollTo({ key, nonce: nextNonce() });
    },
    [model],
  );

  /** Reloads parents after a change and reveals nodes; a selected node no longer shown clears the selection. */
  const refreshAfter = useCallback(
    async (outcome: MoveOutcome) => {
      const { hidden } = await model.refreshParents(outcome.parents, outcome.reveal);
      const sel = latest.current.selection;
      if (hidden.some((k) => sel.selected.has(k))) setSelection(emptySelection);
      const first = outcome.reveal[0];
      if (first) setScrollTo({ key: nodeKey(first), nonce: nextNonce() });
    },
    [model],
  );

  const fullRefresh = useCallback(async () => {
    await model.refreshAll();
    const focusKey = latest.current.selection.focus;
    const node = focusKey ? parseNodeKey(focusKey) : null;
    if (node) {
      const { shown } = await model.reveal([node]);
      if (!shown.includes(focusKey as string)) setSelection(emptySelection);
    }
    listDecks().then(setDecks, () => undefined);
  }, [model]);

  // A full refresh after an undo and after an Obsidian sync that synced.
  useEffect(() => {
    const onUndo = () => void fullRefresh();
    const onSync = (event: Event) => {
      if ((event as CustomEvent<{ status?: string }>).detail?.status === "synced")
        void fullRefresh();
    };
    window.addEventListener(undoAppliedEvent, onUndo);
    window.addEventListener("quorvale:obsidian-autosync", onSync);
    return () => {
      window.removeEventListener(undoAppliedEvent, onUndo);
      window.removeEventListener("quorvale:obsidian-autosync", onSync);
    };
  }, [fullRefresh]);

  // ---- search -------------------------------------------------------------
  useEffect(() => {
    if (search.trim() === "") {
      setResults(null);
      setSearching(false);
      return;
    }
    setSearching(true);
    let live = true;
    const timer = window.setTimeout(() => {
      searchSourcesAndTopics(search, 100).then(
        (rows) => {
          if (!live) return;
          setResults(rows);
          setSearching(false);
        },
        () => {
          if (!live) return;
          setResults([]);
          setSearching(false);
        },
      );
    }, 150);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [search]);

  const resolveResult = async (result: SearchResult): Promise<NodeRef | null> => {
    if (result.kind === "topic") return { kind: "topic", id: result.id };
    const source = await getSource(result.id);
    if (!source) return null;
    const root = await ensureRootTopic(source, getReader(source.type), {
      resolveCreateSortOrder: () => contentsPreflight.rootTopicSortOrder(),
    });
    if (!root) return null;
    model.sources.set(source.id, source);
    model.addTopLevel(root);
    return { kind: "topic", id: root.id };
  };

  // ---- the full reader ------------------------------------------------------
  const openReader = useCallback(
    (
      source: SourceRow,
      topicId: string | null,
      returnToReview = false,
      linkedPageTarget: LinkedPageTarget | null = null,
      cardId: string | null = null,
    ) => {
      setFullReader({
        source,
        topicId,
        cardId,
        returnToReview,
        nonce: nextNonce(),
        linkedPageTarget,
      });
    },
    [],
  );

  const openNodeInReader = useCallback(
    async (node: NodeRef) => {
      if (node.kind !== "topic") return;
      const topic = model.topics.get(node.id) ?? (await getTopicTreeRows([node.id]))[0];
      if (!topic?.source_id) return;
      const source = model.sources.get(topic.source_id) ?? (await getSource(topic.source_id));
      if (!source) return;
      openReader(source, topicRole(topic) === "source" ? null : topic.id);
    },
    [model, openReader],
  );

  const closeReader = () => {
    const returnToReview = fullReader?.returnToReview === true;
    setFullReader(null);
    void fullRefresh();
    if (returnToReview) props.onReaderClosed?.(true);
  };

  // Opening on request from another area.
  const {
    openSourceId,
    openTopicId,
    openCardId,
    openLinkedPageTarget,
    returnToReviewOnClose,
    onOpenConsumed,
  } = props;
  // biome-ignore lint/correctness/useExhaustiveDependencies: each request is taken once
  useEffect(() => {
    if (!openSourceId) return;
    let live = true;
    (async () => {
      const source = await getSource(openSourceId);
      if (!live || !source) return;
      model.sources.set(source.id, source);
      if (openLinkedPageTarget) {
        const root = await ensureRootTopic(source, getReader(source.type), {
          resolveCreateSortOrder: () => contentsPreflight.rootTopicSortOrder(),
        });
        if (!live || !root) return;
        model.addTopLevel(root);
        let focusId = root.id;
        if (openTopicId) {
          const t = (await getTopicTreeRows([openTopicId]))[0];
          if (t?.source_id === source.id) focusId = t.id;
        }
        await select({ kind: "topic", id: focusId });
        setLinkedPage({
          sourceId: source.id,
          originTopicId: focusId,
          target: openLinkedPageTarget,
        });
      } else {
        openReader(
          source,
          openTopicId ?? null,
          returnToReviewOnClose === true,
          null,
          openCardId ?? null,
        );
      }
    })()
      .catch((error: unknown) =>
        console.warn("[storage] opening the requested source failed", error),
      )
      .finally(() => onOpenConsumed?.());
    return () => {
      live = false;
    };
  }, [openSourceId, openTopicId, openCardId, openLinkedPageTarget]);

  // ---- drops and moves ------------------------------------------------------
  const dragKeysFor = (key: string): string[] => {
    const sel = latest.current.selection.selected;
    if (sel.size > 1 && sel.has(key)) {
      return topMostNodes(
        sel,
        (id) => model.topics.get(id)?.parent_id,
        (id) => model.cards.get(id)?.parent_id,
      ).map(nodeKey);
    }
    return [key];
  };

  const onDrop = async (keys: string[], target: DropTarget) => {
    const nodes = keys.map(parseNodeKey).filter((n): n is NodeRef => n !== null);
    const topics = nodes
      .flatMap((n) => (n.kind === "topic" ? [model.topics.get(n.id)] : []))
      .filter((t): t is TopicTreeRow => !!t);
    const cards = nodes
      .flatMap((n) => (n.kind === "item" ? [model.cards.get(n.id)] : []))
      .filter((c): c is ItemRow => !!c);
    let outcome: MoveOutcome | null = null;
    if (target.kind === "root") {
      outcome = await moveTopicsToTopLevel(topics, nodes.length > 1);
    } else if (nodes.length > 1) {
      outcome = await moveGroupOnto(
        topics,
        target.placement === "inside" ? cards : [],
        target.topic,
        target.placement,
      );
    } else if (cards[0]) {
      outcome = await moveCardOnto(cards[0], target.topic);
    } else if (topics[0]) {
      outcome = await moveTopicOnto(topics[0], target.topic, target.placement);
    }
    if (outcome) await refreshAfter(outcome);
  };

  // ---- imports ----------------------------------------------------------------
  const runImport = useCallback(
    async (paths: readonly string[]) => {
      if (paths.length === 0 || latest.current.importing !== null) return;
      setImporting(importProgressText(null));
      try {
        await importIntoContents(paths, (p: ImportProgress) => setImporting(importProgressText(p)));
      } finally {
        setImporting(null);
        await fullRefresh();
      }
    },
    [fullRefresh],
  );

  useEffect(() => {
    let stop: (() => void) | null = null;
    let mounted = true;
    onDragDrop((event) => {
      const busy =
        latest.current.fullReader !== null ||
        latest.current.drill !== null ||
        latest.current.importing !== null ||
        isCardEditorOpen();
      if (event.type === "enter" || event.type === "over") setDragOver(!busy);
      else setDragOver(false);
      if (event.type === "drop" && !busy) void runImport(event.paths);
    }).then(
      (unlisten) => {
        if (mounted) stop = unlisten;
        else unlisten();
      },
      (error: unknown) => console.warn("[media] file drops are not available", error),
    );
    return () => {
      mounted = false;
      stop?.();
    };
  }, [runImport]);

  const chooseFolder = async () => {
    const chosen = await dialog
      .open({ title: "Choose folder", directory: true, multiple: false })
      .catch(() => null);
    if (typeof chosen === "string") await runImport([chosen]);
  };
  const chooseFiles = async () => {
    const chosen = await dialog
      .open({ title: "Choose files", directory: false, multiple: true })
      .catch(() => null);
    await runImport(typeof chosen === "string" ? [chosen] : (chosen ?? []));
  };

  // ---- deletes ------------------------------------------------------------------
  const describeForDelete = (node: NodeRef): NodeRef & { name: string; kind2: DeleteKind } => {
    if (node.kind === "item") {
      const card = model.cards.get(node.id);
      return {
        ...node,
        name: card ? cardPreviewLabel(card.fields) : "Flashcard",
        kind2: "flashcard",
      };
    }
    const topic = model.topics.get(node.id) ?? (focusedTopic?.id === node.id ? focusedTopic : null);
    const role = topic ? topicRole(topic) : null;
    const source = topic?.source_id ? model.sources.get(topic.source_id) : undefined;
    const name = role === "source" && source ? source.title : topic ? extractLabel(topic) : "";
    return { ...node, name, kind2: deleteKindOf(node, role) };
  };

  const askDelete = (nodes: NodeRef[]) => {
    if (nodes.length === 0) return;
    setDeleteReq(nodes.map(describeForDelete));
  };

  const askDeleteSelection = () => {
    const sel = latest.current.selection.selected;
    askDelete(
      topMostNodes(
        sel,
        (id) => model.topics.get(id)?.parent_id,
        (id) => model.cards.get(id)?.parent_id,
      ),
    );
  };

  const confirmDelete = async () => {
    const nodes = latest.current.deleteReq ?? [];
    const parents = nodes.map((n) => model.parentIdOf(n) ?? null);
    const targets = nodes.map((n) => ({
      kind: n.kind,
      id: n.id,
      label: n.kind === "topic" ? label40(model.topics.get(n.id) ?? { title: n.name }) : n.name,
    }));
    const { deleted, failed } = await deleteNodes(targets, async (restored) => {
      await model.refreshParents(parents, restored);
    });
    setDeleteReq(null);
    for (const node of deleted) model.forget(node);
    const gone = new Set(deleted.map(nodeKey));
    setSelection((s) => ({
      selected: new Set([...s.selected].filter((k) => !gone.has(k))),
      focus: s.focus && gone.has(s.focus) ? null : s.focus,
      anchor: s.anchor && gone.has(s.anchor) ? null : s.anchor,
    }));
    if (failed) await fullRefresh();
    else await model.refreshParents(parents);
  };

  // ---- detail actions -------------------------------------------------------------
  const setTopicState = useCallback(
    async (topic: TopicTreeRow, state: "active" | "suspended" | "done") => {
      const before = topic.state;
      try {
        await updateTopicSchedule(topic.id, { state });
      } catch (error) {
        console.warn("[storage] changing the topic's state failed", error);
        return;
      }
      model.patchTopic({ id: topic.id, state });
      const verb = state === "done" ? "Mark done" : state === "suspended" ? "Pause" : "Reactivate";
      undoStack.push({
        label: `${verb} “${label40(topic)}”`,
        undo: () =>
          updateTopicSchedule(topic.id, { state: before as "active" | "suspended" | "done" }),
      });
    },
    [model],
  );

  const renameTopic = async (topic: TopicTreeRow, name: string) => {
    const source = topic.source_id ? model.sources.get(topic.source_id) : undefined;
    if (topicRole(topic) === "source" && source) {
      await renameSourceAndRoot(source, topic, name);
      return;
    }
    const before = topic.title;
    try {
      await updateTopicText(topic.id, { title: name });
    } catch (error) {
      console.warn("[storage] renaming failed", error);
      return;
    }
    model.patchTopic({ id: topic.id, title: name });
    model.forgetContent(topic.id);
    undoStack.push({
      label: `Rename “${title40(name)}”`,
      undo: () => updateTopicText(topic.id, { title: before }),
    });
  };

  const renameSourceAndRoot = async (source: SourceRow, root: TopicTreeRow, name: string) => {
    const oldSource = source.title;
    const oldRoot = root.title;
    try {
      await renameSource(source.id, name);
      await updateTopicText(root.id, { title: name });
    } catch (error) {
      console.warn("[storage] renaming the source failed", error);
      return;
    }
    model.sources.set(source.id, { ...source, title: name });
    model.patchTopic({ id: root.id, title: name });
    model.forgetContent(root.id);
    undoStack.push({
      label: `Rename “${title40(name)}”`,
      undo: async () => {
        await renameSource(source.id, oldSource);
        await updateTopicText(root.id, { title: oldRoot });
      },
    });
  };

  const createTopic = async (
    parent: TopicTreeRow | null,
    input: { title: string; content: string; deckId: string | null },
  ) => {
    const order = parent
      ? await nextSortOrderUnder(parent.id)
      : ((await nextTopLevelOrders(1))?.[0] ?? null);
    if (order === null) return;
    const topic = await insertTopic({
      source_id: parent?.source_id ?? null,
      parent_id: parent?.id ?? null,
      deck_id: input.deckId,
      title: input.title,
      content: input.content,
      sort_order: order,
    });
    undoStack.push({
      label: parent
        ? `Create “${title40(input.title)}”`
        : `Create folder “${title40(input.title)}”`,
      undo: () => deleteTopic(topic.id),
    });
    setDetail({ mode: "view" });
    await refreshAfter({
      parents: [parent?.id ?? null],
      reveal: [{ kind: "topic", id: topic.id }],
    });
    const key = `topic:${topic.id}`;
    if (model.rows().some((r) => r.key === key))
      setSelection({ selected: new Set([key]), focus: key, anchor: key });
  };

  const actions: DetailActions = {
    openReader: (source, topicId) => openReader(source, topicId),
    setState: (topic, state) => void setTopicState(topic, state),
    addCard: (topic) => setDetail({ mode: "add-card", parent: topic }),
    addTopic: (topic) => setDetail({ mode: "add-topic", parent: topic }),
    rename: (topic) => setRenameReq(topic),
    renameSource: renameSourceAndRoot,
    remove: (node) => askDelete([node]),
    saveTopicText: async (topic, title, content) => {
      const before = await model.fullTopic(topic.id);
      const newTitle = title.trim() === "" ? (before?.title ?? topic.title) : title;
      try {
        await updateTopicText(topic.id, { title: newTitle, content });
      } catch (error) {
        console.warn("[storage] saving the topic failed", error);
        return false;
      }
      model.forgetContent(topic.id);
      model.patchTopic({ id: topic.id, title: newTitle, content: content.slice(0, 200) });
      if (before) {
        undoStack.push({
          label: `Edit “${title40(newTitle)}”`,
          undo: () => updateTopicText(topic.id, { title: before.title, content: before.content }),
        });
      }
      return true;
    },
    editCard: (card) => setDetail({ mode: "edit-card", card }),
    relink: async (source) => {
      const isVideo = source.type === "video";
      const chosen = await dialog
        .open({
          multiple: false,
          directory: false,
          filters: [
            isVideo
              ? {
                  name: "Video",
                  extensions: [
                    "mp4",
                    "mkv",
                    "webm",
                    "mov",
                    "avi",
                    "m4v",
                    "flv",
                    "wmv",
                    "ts",
                    "m2ts",
                  ],
                }
              : { name: "PDF", extensions: ["pdf"] },
          ],
        })
        .catch(() => null);
      if (typeof chosen !== "string") return false;
      try {
        await relinkSource(source.id, chosen);
      } catch (error) {
        showUndoToast(
          `Couldn't re-link: ${error instanceof Error ? error.message : String(error)}`,
        );
        return false;
      }
      const fresh = await getSource(source.id);
      if (fresh) model.sources.set(fresh.id, fresh);
      model.changed();
      return true;
    },
    moveSourceToDeck: (source, deck) => {
      const stored = deck.is_default === 1 ? null : deck.id;
      moveSourceToDeck(source.id, stored).then(
        () =>
          showUndoToast(`Moved this source's topics + cards to “${deck.name || "Untitled deck"}”`),
        (error: unknown) =>
          showUndoToast(`Couldn't move: ${error instanceof Error ? error.message : String(error)}`),
      );
    },
    openLinkedPage: (sourceId, originTopicId, link) => {
      setLinkedPage({
        sourceId,
        originTopicId,
        target: { url: link.url, text: link.text, nonce: nextNonce() },
      });
    },
    linkExtract: (topic, link) => void createLinkExtract(topic, link),
    extractCreated: (topic) =>
      void model.refreshParents([topic.parent_id], [{ kind: "topic", id: topic.id }]),
    noteExtracted: (parent, created) => {
      undoStack.push({
        label: `Extract “${title40(created.title)}”`,
        undo: () => deleteTopic(created.id),
      });
      void refreshAfter({ parents: [parent.id], reveal: [] });
    },
    noteClozeCreated: (parent, card) => {
      undoStack.push({ label: "Create cloze card", undo: () => deleteItems([card.id]) });
      void refreshAfter({ parents: [parent.id], reveal: [] });
    },
    noteCard: (parent, draft) => setDetail({ mode: "add-card", parent, draft }),
    reportFailure: (message) => showUndoToast(message),
  };

  const createLinkExtract = async (topic: TopicTreeRow, link: ReaderLink) => {
    const order = await nextSortOrderUnder(topic.id);
    if (order === null) return;
    const created = await insertNoteLinkExtract(topic, link, order);
    undoStack.push({
      label: `Extract “${title40(created.title)}”`,
      undo: () => deleteTopic(created.id),
    });
    await refreshAfter({ parents: [topic.id], reveal: [{ kind: "topic", id: created.id }] });
  };

  // ---- keys ------------------------------------------------------------------------
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const now = latest.current;
      if (now.fullReader || now.drill || view !== "tree") return;
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "f") {
        event.preventDefault();
        setSidebarOpen(true);
        window.setTimeout(() => {
          searchField.current?.focus();
          searchField.current?.select();
        }, 0);
        return;
      }
      // Outside text fields only: Escape in an editor is the editor's own.
      if (isEditableTarget(event.target) || event.defaultPrevented) return;
      if (event.key === "Escape") {
        setMenu(null);
        setDeleteReq(null);
        setRenameReq(null);
        setPriorityReq(null);
        setDetail({ mode: "view" });
        return;
      }
      if (now.deleteReq || now.renameReq || now.priorityReq) return;
      const focusNode = now.selection.focus ? parseNodeKey(now.selection.focus) : null;
      if (event.key === "Enter" && focusNode?.kind === "topic") {
        const topic = model.topics.get(focusNode.id);
        if (topic && topicRole(topic) !== "folder") {
          event.preventDefault();
          void openNodeInReader(focusNode);
        }
      } else if (event.key === "Delete" && now.selection.selected.size > 0) {
        event.preventDefault();
        askDeleteSelection();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  // ---- context menu ----------------------------------------------------------------
  const menuEntries = (node: NodeRef): MenuEntry[] => {
    if (node.kind === "item")
      return [{ label: "Delete card…", danger: true, run: () => askDelete([node]) }];
    const topic = model.topics.get(node.id);
    if (!topic) return [];
    const role = topicRole(topic);
    const entries: MenuEntry[] = [];
    if (role === "source")
      entries.push({ label: "Read source", run: () => void openNodeInReader(node) });
    else if (role === "topic")
      entries.push({ label: "Source context", run: () => void openNodeInReader(node) });
    entries.push({
      label: role === "source" ? "Rename source" : "Rename",
      run: () => setRenameReq(topic),
    });
    entries.push({ label: "Drill this section ▶", run: () => setDrill(topic) });
    entries.push({
      label: "Set section priority…",
      run: () => {
        setPriorityReq({ topic, size: null });
        countSubtreeTopics(topic.id).then(
          (size) => setPriorityReq((r) => (r && r.topic.id === topic.id ? { ...r, size } : r)),
          () => undefined,
        );
      },
    });
    if (topic.state === "active") {
      entries.push({ label: "Mark done", run: () => void setTopicState(topic, "done") });
      entries.push({ label: "Pause", run: () => void setTopicState(topic, "suspended") });
    } else entries.push({ label: "Reactivate", run: () => void setTopicState(topic, "active") });
    entries.push({
      label: "Add flashcard",
      run: () => setDetail({ mode: "add-card", parent: topic }),
    });
    entries.push({
      label: "Add sub-topic",
      run: () => setDetail({ mode: "add-topic", parent: topic }),
    });
    entries.push({ label: "Delete…", danger: true, run: () => askDelete([node]) });
    return entries;
  };

  // ---- sidebar resize -------------------------------------------------------------
  const startResize = (event: React.PointerEvent) => {
    event.preventDefault();
    const x0 = event.clientX;
    const w0 = width;
    let w = w0;
    const onMove = (e: PointerEvent) => {
      w = Math.max(180, Math.min(720, w0 + e.clientX - x0));
      setWidth(w);
    };
    const end = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("blur", end);
      localStorage.setItem(SIDEBAR_W_KEY, String(w));
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", end);
    window.addEventListener("blur", end);
  };

  const toggleSidebar = () => {
    setSidebarOpen((open) => {
      localStorage.setItem(SIDEBAR_KEY, open ? "false" : "true");
      return !open;
    });
  };

  // ---- rendering -------------------------------------------------------------------
  // biome-ignore lint/correctness/useExhaustiveDependencies: recomputed per tree change
  const visibleKeys = useMemo(
    () =>
      model
        .rows()
        .filter((r) => r.type === "topic" || r.type === "item")
        .map((r) => r.key),
    [model, version],
  );

  if (drill) {
    return (
      <DrillSession
        title={drill.title || "(untitled)"}
        loadItems={() => listSubtreeDrillItems(drill.id, 500)}
        onExit={() => setDrill(null)}
      />
    );
  }

  if (fullReader) {
    return (
      <div className="contents-area contents-full-reader">
        <ReaderSkeleton
          key={`${fullReader.source.id}:${fullReader.topicId ?? ""}:${fullReader.nonce}`}
          source={fullReader.source}
          onClose={closeReader}
          closeLabel={fullReader.returnToReview ? "Back to review item" : "Contents"}
          minimalChrome
          initialTopicId={fullReader.topicId}
          initialCardId={fullReader.cardId}
          autoPersistRootPosition={fullReader.topicId === null}
          structuralPreflight={contentsPreflight}
          linkedPageTarget={fullReader.linkedPageTarget}
        />
      </div>
    );
  }

  const multi = selection.selected.size > 1;
  const empty = !model.topLevelLoading && !model.topLevelFailed && model.topLevel.length === 0;

  const renderDetail = () => {
    if (detail.mode === "add-root-folder" || detail.mode === "add-topic") {
      const parent = detail.mode === "add-topic" ? detail.parent : null;
      return (
        <CreateTopicForm
          key={parent?.id ?? "root"}
          parent={parent}
          decks={decks}
          onCancel={() => setDetail({ mode: "view" })}
          onSave={(input) => createTopic(parent, input)}
        />
      );
    }
    if (detail.mode === "add-card") {
      const parent = detail.parent;
      return (
        <CardEditor
          key={`add:${parent.id}`}
          sourceId={parent.source_id}
          parentId={parent.id}
          locator={detail.draft ? detail.draft.locator : parent.locator}
          initialText={detail.draft?.text}
          initialMode={detail.draft?.mode}
          contextHint={extractLabel(parent)}
          allowSaveAndAnother
          beforeCreate={async () => {
            try {
              await cardDestination(parent.id);
              return true;
            } catch {
              return false;
            }
          }}
          onSaved={(_first, info) => {
            const ids = info?.itemIds ?? [];
            if (ids.length > 0) {
              undoStack.push({
                label: ids.length === 1 ? "Create card" : `Create ${ids.length} cards`,
                undo: () => deleteItems(ids),
              });
            }
            if (!info?.continueEditing) setDetail({ mode: "view" });
            void refreshAfter({
              parents: [parent.id],
              reveal: ids.map((id) => ({ kind: "item" as const, id })),
            });
          }}
          onCancel={() => setDetail({ mode: "view" })}
        />
      );
    }
    if (detail.mode === "edit-card") {
      const card = detail.card;
      return (
        <CardEditor
          key={`edit:${card.id}`}
          itemId={card.id}
          initialFields={card.fields}
          initialTemplateId={card.template_id}
          sourceId={card.source_id}
          parentId={card.parent_id}
          onSaved={() => {
            setDetail({ mode: "view" });
            void getItemsByIds([card.id]).then(([fresh]) => {
              if (!fresh) return;
              model.patchCard(fresh);
              setFocusedCard((c) => (c?.id === fresh.id ? fresh : c));
              if (fresh.fields !== card.fields || fresh.template_id !== card.template_id) {
                undoStack.push({
                  label: "Edit card",
                  undo: () => updateItemFields(card.id, card.fields, card.template_id),
                });
              }
            });
          }}
          onCancel={() => setDetail({ mode: "view" })}
        />
      );
    }
    if (linkedPage) {
      const topic = model.topics.get(linkedPage.originTopicId);
      const source = model.sources.get(linkedPage.sourceId);
      if (topic && source)
        return (
          <LinkedPageView
            topic={topic}
            source={source}
            target={linkedPage.target}
            onBack={() => setLinkedPage(null)}
          />
        );
    }
    if (focusedCard) {
      const source = focusedCard.source_id ? model.sources.get(focusedCard.source_id) : undefined;
      return <CardDetail card={focusedCard} source={source} actions={actions} />;
    }
    if (focusedTopic) {
      const source = focusedTopic.source_id ? model.sources.get(focusedTopic.source_id) : undefined;
      if (topicRole(focusedTopic) === "source" && source) {
        return (
          <SourceDetail
            source={source}
            root={focusedTopic}
            decks={decks}
            actions={actions}
            linkedPageTarget={null}
          />
        );
      }
      return (
        <TopicDetail
          topic={focusedTopic}
          full={fullTopic?.id === focusedTopic.id ? fullTopic : null}
          source={source}
          actions={actions}
        />
      );
    }
    return (
      <div className="contents-empty-detail">
        <h2>Contents</h2>
        <p className="muted">Import material, create a concept, or select a node.</p>
        <div className="contents-detail-actions">
          <button type="button" onClick={() => void chooseFolder()}>
            Choose folder
          </button>
          <button type="button" onClick={() => void chooseFiles()}>
            Choose files
          </button>
          <button type="button" onClick={() => setDetail({ mode: "add-root-folder" })}>
            New concept
          </button>
        </div>
      </div>
    );
  };

  const renderResults = (list: SearchResult[]) => (
    <div className="contents-results">
      {list.length === 0 ? <p className="muted small">No matches.</p> : null}
      {list.map((r) => {
        const badge = topicBadge(
          {
            source_id: r.source_id,
            locator: r.kind === "source" ? '{"kind":"article-root"}' : null,
            state: "active",
          },
          r.source_type ? { type: r.source_type } : undefined,
        );
        return (
          // biome-ignore lint/a11y/useKeyWithClickEvents: Enter and Delete act on the focused result
          <div
            key={`${r.kind}:${r.id}`}
            role="option"
            tabIndex={-1}
            aria-selected={false}
            className="contents-result"
            onClick={() =>
              void resolveResult(r).then((node) => {
                if (node) void select(node);
              })
            }
            onDoubleClick={() =>
              void resolveResult(r).then((node) => {
                if (node) void openNodeInReader(node);
              })
            }
          >
            <span className={badge.className}>{badge.letter}</span>
            <span className="contents-label">{r.title.trim() || "(untitled)"}</span>
            <span className="muted small">
              {r.kind === "topic"
                ? r.source_title
                  ? `in ${r.source_title}`
                  : ""
                : `${r.source_type ?? ""} source`}
            </span>
            {r.snippet ? <div className="muted small contents-snippet">{r.snippet}</div> : null}
          </div>
        );
      })}
    </div>
  );

  return (
    <div className="contents-area">
      <div className="contents-switch">
        <button
          type="button"
          className={view === "tree" ? "active" : ""}
          onClick={() => setView("tree")}
        >
          Tree
        </button>
        <button
          type="button"
          className={view === "cards" ? "active" : ""}
          onClick={() => setView("cards")}
        >
          Cards
        </button>
      </div>
      {view === "cards" ? (
        <CardsView />
      ) : (
        <div className="contents-main">
          <aside className="contents-sidebar" style={{ width: sidebarOpen ? width : 36 }}>
            <button
              type="button"
              className="contents-sidebar-toggle"
              onClick={toggleSidebar}
              title={sidebarOpen ? "Collapse" : "Expand"}
            >
              {sidebarOpen ? "⟨" : "⟩"}
            </button>
            {sidebarOpen ? (
              <>
                <div className="contents-search">
                  <input
                    ref={searchField}
                    placeholder="Search contents…  (Ctrl+F)"
                    value={search}
                    onChange={(e) => setSearch(e.target.value)}
                    onKeyDown={(e) => {
                      if (e.key === "Escape") {
                        e.stopPropagation();
                        setSearch("");
                      }
                    }}
                  />
                  {search ? (
                    <button type="button" aria-label="Clear search" onClick={() => setSearch("")}>
                      ×
                    </button>
                  ) : null}
                </div>
                {results !== null || searching ? (
                  <div className="contents-results-head muted small">
                    {searching
                      ? "Searching…"
                      : `${results?.length === 100 ? "100+" : (results?.length ?? 0)} result(s)`}
                  </div>
                ) : null}
                {multi ? (
                  <div className="contents-multi">
                    <span>{selection.selected.size} selected</span>
                    <button type="button" title="Delete selected rows" onClick={askDeleteSelection}>
                      Delete
                    </button>
                    <button type="button" onClick={() => setSelection(emptySelection)}>
                      Clear
                    </button>
                  </div>
                ) : null}
                {importing ? (
                  <div className="contents-import-progress small">{importing}</div>
                ) : null}
                {results !== null && !searching ? (
                  renderResults(results)
                ) : empty ? (
                  <div className="contents-empty-tree">
                    <p>Nothing here yet.</p>
                    <button type="button" onClick={() => void chooseFolder()}>
                      Choose folder
                    </button>
                    <button type="button" onClick={() => void chooseFiles()}>
                      Choose files
                    </button>
                    <button type="button" onClick={() => setDetail({ mode: "add-root-folder" })}>
                      New folder / concept
                    </button>
                  </div>
                ) : (
                  <ContentsTree
                    model={model}
                    version={version}
                    selected={selection.selected}
                    focusKey={selection.focus}
                    onRowClick={(key, how) => {
                      setSelection((s) => clickSelection(s, key, how, visibleKeys));
                      setDetail({ mode: "view" });
                      setLinkedPage(null);
                    }}
                    onBandSelect={(keys, add) =>
                      setSelection((s) => {
                        const next = new Set(add ? [...s.selected, ...keys] : keys);
                        const focusKey = keys[0] ?? s.focus;
                        return { selected: next, focus: focusKey, anchor: focusKey };
                      })
                    }
                    onOpen={(node) => void openNodeInReader(node)}
                    onContextMenu={(node, x, y) => setMenu({ node, x, y })}
                    onAddCard={(topic) => setDetail({ mode: "add-card", parent: topic })}
                    onAddTopic={(topic) => setDetail({ mode: "add-topic", parent: topic })}
                    onEditCard={(card) => setDetail({ mode: "edit-card", card })}
                    onDelete={(node) => askDelete([node])}
                    onDrop={(keys, target) => void onDrop(keys, target)}
                    dragKeysFor={dragKeysFor}
                    scrollToKey={scrollTo}
                  />
                )}
                {/* biome-ignore lint/a11y/noStaticElementInteractions: a pointer-only handle; the width has a default */}
                <div
                  className="contents-resize"
                  title="Drag to resize · double-click to reset"
                  onPointerDown={startResize}
                  onDoubleClick={() => {
                    setWidth(DEFAULT_WIDTH);
                    localStorage.setItem(SIDEBAR_W_KEY, String(DEFAULT_WIDTH));
                  }}
                />
              </>
            ) : null}
          </aside>
          <section className="contents-detail">{renderDetail()}</section>
        </div>
      )}
      {dragOver ? (
        <div className="contents-drop-overlay">
          <p>Drop to import into Contents</p>
          <p className="muted">
            Folders keep their structure; supported files become sources you can study.
          </p>
        </div>
      ) : null}
      {deleteReq ? (
        <DeleteDialog
          nodes={deleteReq}
          onCancel={() => setDeleteReq(null)}
          onConfirm={confirmDelete}
        />
      ) : null}
      {renameReq ? (
        <RenameDialog
          what={
            topicRole(renameReq) === "source"
              ? "source"
              : topicRole(renameReq) === "folder"
                ? "folder"
                : "topic"
          }
          initial={
            topicRole(renameReq) === "source" && renameReq.source_id
              ? (model.sources.get(renameReq.source_id)?.title ?? renameReq.title)
              : renameReq.title
          }
          onCancel={() => setRenameReq(null)}
          onSave={async (name) => {
            await renameTopic(renameReq, name);
            setRenameReq(null);
          }}
        />
      ) : null}
      {priorityReq ? (
        <SectionPriorityDialog
          label={extractLabel(priorityReq.topic)}
          initialPercent={priorityPercent(priorityReq.topic.priority)}
          subtreeSize={priorityReq.size}
          onCancel={() => setPriorityReq(null)}
          onApply={async (percent) => {
            const priority = priorityFromPercent(percent);
            try {
              await setSubtreePriority(priorityReq.topic.id, priority);
              for (const t of [...model.topics.values()]) {
                if (t.id === priorityReq.topic.id || isUnder(model, t.id, priorityReq.topic.id))
                  model.patchTopic({ id: t.id, priority });
              }
            } catch (error) {
              console.warn("[storage] setting the section priority failed", error);
            }
            setPriorityReq(null);
          }}
        />
      ) : null}
      {menu ? (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          title={
            menu.node.kind === "item"
              ? cardPreviewLabel(model.cards.get(menu.node.id)?.fields ?? "{}")
              : extractLabel(model.topics.get(menu.node.id) ?? {})
          }
          entries={menuEntries(menu.node)}
          onClose={() => setMenu(null)}
        />
      ) : null}
    </div>
  );
}

function isUnder(model: TreeModel, id: string, ancestor: string): boolean {
  const seen = new Set<string>();
  let at = model.topics.get(id)?.parent_id ?? null;
  while (at !== null && !seen.has(at)) {
    if (at === ancestor) return true;
    seen.add(at);
    at = model.topics.get(at)?.parent_id ?? null;
  }
  return false;
}
