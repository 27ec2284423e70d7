// The shared frame in which a source is read: top bar, the knowledge tree of
// the source's extracts in a side panel, the medium's reader in the centre
// and an action bar. It finds or creates the root topic, loads the extracts
// around the reading place, keeps the selected extract (new extracts go under
// it), deletes extracts with an undo entry and hands every reader the same
// props.

import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ConfirmDialog } from "../../shell/ConfirmDialog";
import { ErrorBoundary } from "../../shell/ErrorBoundary";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import {
  findActionForKey,
  getAction,
  keybindingsChangedEvent,
  keyComboFromEvent,
  readerActionIds,
  readerContextId,
  registerReaderCommonActions,
} from "../../shell/keybindings";
import { showUndoToast, undoStack } from "../../shell/undoStack";
import type { SourceRow } from "../../storage/repositories/sources";
import { getTopic } from "../../storage/repositories/topics";
import { useSemanticCommands } from "../../stream_deck/useSemanticCommands";
import { ensureBidiContentStyle } from "../html/bidiContent";
import { ensureRootTopic } from "../locators/rootTopic";
import { cardPlaceIn } from "./cardPlace";
import {
  deleteExtract,
  deleteFailureText,
  deleteLabel,
  deleteQuestion,
  restoreDeletedExtract,
} from "./extractDelete";
import { mergeExtractList, patchTopicList } from "./extractList";
import { KnowledgeTree } from "./KnowledgeTree";
import { loadExtractWindow } from "./pdfMarkerWindow";
import { getReader } from "./readerRegistry";
import type {
  LinkedPageTarget,
  NavTarget,
  ReaderChrome,
  ReaderProps,
  ReaderTopic,
  StructuralPreflight,
} from "./readerTypes";
import { loadAncestorChain } from "./topicAncestors";
import "./reader.css";

export interface ReaderSkeletonProps {
  source: SourceRow;
  onClose: () => void;
  closeLabel?: string;
  /** Only the reader: no top bar, side panel, action bar or keys. */
  inline?: boolean;
  reviewMode?: boolean;
  initialTopicId?: string | null;
  /** A card of this source: the opening jump goes to its place. */
  initialCardId?: string | null;
  autoPersistRootPosition?: boolean;
  minimalChrome?: boolean;
  onExtractCreated?: (topic: ReaderTopic) => void;
  /** Told after the source's extracts may have changed (created, edited, deleted or restored). */
  onExtractsChanged?: () => void;
  /** Loads the extracts around the opening place, in place of a fresh window query. */
  loadOpeningWindow?: (sourceId: string, locator: string | null) => Promise<ReaderTopic[]>;
  linkedPageTarget?: LinkedPageTarget | null;
  structuralPreflight: StructuralPreflight;
  /** What the centre says while the reader module loads. */
  loadingLabel?: string;
}

/** Text readers that draw the frame's controls in their own toolbar under minimal chrome. */
const SELF_CHROMED_TYPES = new Set(["article", "book", "markdown", "obsidian"]);

const EMPTY_IDS: string[] = [];

let lastNonce = 0;
const nextNonce = () => {
  lastNonce += 1;
  return lastNonce;
};

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

function ReaderStub({ type, title }: { type: string; title: string }) {
  return (
    <div className="reader-stub">
      <h2>{type} reader</h2>
      <p>Not built yet.</p>
      <p className="muted">
        This medium's adapter is registered and wired into the shared reader skeleton; only its
        center pane is pending. Source: {title}
      </p>
    </div>
  );
}

export function ReaderSkeleton(props: ReaderSkeletonProps) {
  const {
    source,
    onClose,
    closeLabel = "Contents",
    inline = false,
    reviewMode = false,
    autoPersistRootPosition = true,
    minimalChrome = false,
    linkedPageTarget = null,
    structuralPreflight,
    loadingLabel = "Loading reader…",
  } = props;

  const [extracts, setExtracts] = useState<ReaderTopic[]>([]);
  const [rootTopic, setRootTopic] = useState<ReaderTopic | null>(null);
  const [selected, setSelected] = useState<ReaderTopic | null>(null);
  const [navTarget, setNavTarget] = useState<NavTarget | null>(null);
  const [opened, setOpened] = useState(false);
  const [deletingId, setDeletingId] = useState<string | null>(null);
  const [pendingDelete, setPendingDelete] = useState<ReaderTopic | null>(null);
  const [lastDelete, setLastDelete] = useState({ extracts: EMPTY_IDS, clozes: EMPTY_IDS });
  const [panelHidden, setPanelHidden] = useState(minimalChrome);
  const [toggleKey, setToggleKey] = useState("[");

  // Callbacks read the newest state through refs, so readers get stable functions.
  const generation = useRef(0);
  const latest = useRef({ source, extracts, rootTopic, selected, navTarget, props });
  latest.current = { source, extracts, rootTopic, selected, navTarget, props };
  const deleting = useRef(false);

  /** Reloads the window around a locator, with the anchor's ancestors in front. */
  const reloadAround = useCallback(
    async (locator: string | null, anchor: ReaderTopic | null): Promise<void> => {
      const current = generation.current;
      const { source: src, rootTopic: root } = latest.current;
      try {
        const [rows, ancestors] = await Promise.all([
          loadExtractWindow(src.id, locator),
          anchor && anchor.id !== root?.id
            ? loadAncestorChain(anchor, root?.id ?? null, src.id)
            : Promise.resolve([]),
        ]);
        if (current !== generation.current) return;
        setExtracts(mergeExtractList(rows, [latest.current.rootTopic, ...ancestors, anchor]));
      } catch (error) {
        console.warn("[storage] reloading the extracts of the source failed", error);
      }
    },
    [],
  );

  // Opening a source; everything starts over when the source changes.
  // biome-ignore lint/correctness/useExhaustiveDependencies: a new source id reopens; props and state are read from `latest` at that moment
  useEffect(() => {
    const current = ++generation.current;
    setExtracts([]);
    setRootTopic(null);
    setSelected(null);
    setNavTarget(null);
    setOpened(false);
    setLastDelete({ extracts: EMPTY_IDS, clozes: EMPTY_IDS });
    const src = latest.current.source;
    const {
      structuralPreflight: preflight,
      initialTopicId: initialId,
      initialCardId: cardId,
      loadOpeningWindow = loadExtractWindow,
    } = latest.current.props;
    const open = async () => {
      const root = await ensureRootTopic(src, getReader(src.type), {
        resolveCreateSortOrder: () => preflight.rootTopicSortOrder(),
      });
      let initial: ReaderTopic | null = null;
      if (initialId) {
        const found = await getTopic(initialId).catch(() => null);
        if (found?.source_id === src.id) initial = found;
      }
      const card = cardId ? await cardPlaceIn(src.id, cardId) : null;
      const focus = initial ?? root;
      const [rows, ancestors] = await Promise.all([
        // Without its window the frame still opens, at the root and the initial topic.
        loadOpeningWindow(src.id, focus?.locator ?? null).catch((error: unknown) => {
          console.warn("[storage] loading the extracts of the source failed", error);
          return [];
        }),
        initial
          ? loadAncestorChain(initial, root?.id ?? null, src.id).catch(() => [])
          : Promise.resolve([]),
      ]);
      if (current !== generation.current) return;
      setRootTopic(root);
      setExtracts(mergeExtractList(rows, [root, ...ancestors, initial]));
      setSelected(initial ?? root);
      if (focus) setNavTarget({ extract: focus, nonce: nextNonce(), card });
    };
    open()
      .catch((error: unknown) => console.warn("[storage] opening the source failed", error))
      .finally(() => {
        if (current === generation.current) setOpened(true);
      });
    return () => {
      generation.current += 1;
    };
  }, [source.id]);

  const reloadExtracts = useCallback(
    async (topic?: ReaderTopic) => {
      const now = latest.current;
      now.props.onExtractsChanged?.();
      if (topic) now.props.onExtractCreated?.(topic);
      const focus = topic ?? now.selected ?? now.navTarget?.extract ?? now.rootTopic;
      await reloadAround(focus?.locator ?? null, focus ?? null);
    },
    [reloadAround],
  );

  const refreshExtractWindow = useCallback(
    async (locator: string | null, anchor?: ReaderTopic) => {
      const now = latest.current;
      await reloadAround(
        locator,
        anchor ?? now.selected ?? now.navTarget?.extract ?? now.rootTopic,
      );
    },
    [reloadAround],
  );

  const selectExtract = useCallback((topic: ReaderTopic) => {
    setSelected(topic);
    setNavTarget({ extract: topic, nonce: nextNonce() });
  }, []);

  const onTopicUpdated = useCallback((patch: Partial<ReaderTopic> & { id: string }) => {
    const merge = (t: ReaderTopic | null) => (t && t.id === patch.id ? { ...t, ...patch } : t);
    setExtracts((list) => patchTopicList(list, patch));
    setRootTopic(merge);
    setSelected(merge);
  }, []);

  const askDelete = useCallback((topic: ReaderTopic) => {
    if (topic.id === latest.current.rootTopic?.id || deleting.current) return;
    setPendingDelete(topic);
  }, []);

  const runDelete = useCallback(
    async (topic: ReaderTopic) => {
      setPendingDelete(null);
      if (deleting.current) return;
      deleting.current = true;
      setDeletingId(topic.id);
      const current = generation.current;
      try {
        const outcome = await deleteExtract(topic, latest.current.extracts);
        latest.current.props.onExtractsChanged?.();
        if (current === generation.current) {
          const removed = new Set(outcome.removedTopicIds);
          setLastDelete({ extracts: outcome.removedTopicIds, clozes: outcome.removedCardIds });
          setExtracts((list) => list.filter((t) => !removed.has(t.id)));
          setSelected((s) => (s && removed.has(s.id) ? null : s));
          setNavTarget((n) => (n && removed.has(n.extract.id) ? null : n));
        }
        undoStack.push({
          label: `Delete "${deleteLabel(topic)}"`,
          undo: async () => {
            await restoreDeletedExtract(outcome);
            latest.current.props.onExtractsChanged?.();
            if (current === generation.current) await reloadAround(topic.locator, topic);
          },
        });
        if (current === generation.current) {
          const root = latest.current.rootTopic;
          await reloadAround(root?.locator ?? null, root);
        }
      } catch (error) {
        showUndoToast(deleteFailureText(error));
      } finally {
        deleting.current = false;
        setDeletingId(null);
      }
    },
    [reloadAround],
  );

  const togglePanel = useCallback(() => setPanelHidden((hidden) => !hidden), []);

  // The panel as a Stream Deck command, on the surface the frame runs in.
  useSemanticCommands(
    !inline,
    () => {
      let hidden = panelHidden;
      return [
        {
          id: "reader.togglePanel",
          execute: () => {
            togglePanel();
            hidden = !hidden;
          },
          state: () => (hidden ? "inactive" : "active"),
        },
      ];
    },
    { surface: reviewMode ? "review" : "contents" },
    panelHidden,
  );

  // Readers of right-to-left text rely on the page-wide bidirectional rules.
  useEffect(() => ensureBidiContentStyle(), []);

  // The panel key, unless the reader runs inline.
  useEffect(() => {
    if (inline) return;
    registerReaderCommonActions();
    const refreshHint = () => setToggleKey(getAction(readerActionIds.togglePanel)?.key ?? "[");
    refreshHint();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target)) return;
      const action = findActionForKey(keyComboFromEvent(event), [readerContextId]);
      if (action?.id !== readerActionIds.togglePanel) return;
      event.preventDefault();
      togglePanel();
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(keybindingsChangedEvent, refreshHint);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(keybindingsChangedEvent, refreshHint);
    };
  }, [inline, togglePanel]);

  const descriptor = getReader(source.type);
  const Reader = useMemo(
    () => (descriptor?.implemented && descriptor.render ? descriptor.render({ source }) : null),
    [descriptor, source],
  );

  const panelVisible = !inline && !panelHidden;
  // A reader that draws the frame's controls itself gets them; the stub never does, so the
  // frame keeps its own close button when no reader is there to show one.
  const readerChrome: ReaderChrome | undefined =
    Reader && minimalChrome && SELF_CHROMED_TYPES.has(source.type)
      ? {
          closeLabel,
          onClose,
          panelVisible,
          sourceTitle: source.title,
          sourceType: source.type,
          togglePanel,
        }
      : undefined;

  const extractParentId =
    selected && selected.id !== rootTopic?.id ? selected.id : (rootTopic?.id ?? null);

  const readerProps: ReaderProps = {
    source,
    extracts,
    structuralPreflight,
    reloadExtracts,
    refreshExtractWindow,
    navTarget,
    rootTopic,
    placeKnown: opened,
    extractParentId,
    selectExtract,
    onTopicUpdated,
    deletedExtractIds: lastDelete.extracts,
    deletedClozeIds: lastDelete.clozes,
    reviewMode,
    autoPersistRootPosition,
    readerChrome,
    linkedPageTarget,
  };

  const centre = Reader ? (
    <ErrorBoundary label="Reader" resetKey={source.id}>
      <Suspense
        fallback={
          <div className="empty-state reader-loading">
            <span>{loadingLabel}</span>
          </div>
        }
      >
        <Reader {...readerProps} />
      </Suspense>
    </ErrorBoundary>
  ) : (
    <ReaderStub type={source.type} title={source.title} />
  );

  if (inline) return <div className="reader-skeleton reader-inline">{centre}</div>;

  const extractCount = extracts.filter((t) => t.id !== rootTopic?.id).length;
  const actionText =
    source.type === "pdf"
      ? `${plural(extractCount, "PDF extract marker")} loaded.`
      : `${plural(extractCount, "extract")} from this source.`;

  return (
    <div className="reader-skeleton">
      {readerChrome ? null : (
        <header className="reader-topbar">
          <button type="button" className="reader-close" onClick={onClose}>
            ← {closeLabel}
          </button>
          <span className="reader-title">{source.title}</span>
          <button
            type="button"
            className="reader-panel-toggle"
            title={`Toggle the source Contents panel [${toggleKey}]`}
            onClick={togglePanel}
          >
            {panelHidden ? "❮ Show panel" : "Hide panel ❯"}
          </button>
          <span className="reader-type muted small">{source.type}</span>
        </header>
      )}
      <div className="reader-body">
        <main className="reader-center">{centre}</main>
        {panelVisible ? (
          <aside className="reader-panel">
            <div className="reader-panel-head">
              <span>{minimalChrome ? "Extracts" : "Contents"}</span>
              <span className="reader-panel-count muted small">{extractCount}</span>
            </div>
            {opened && extracts.length === 0 && !rootTopic ? (
              <p className="reader-panel-empty muted small">
                No extracts yet. Extracting drops children here — the knowledge tree (§10).
              </p>
            ) : (
              <KnowledgeTree
                rootLabel={source.title}
                topics={extracts}
                rootTopic={rootTopic}
                selectedId={selected?.id ?? null}
                onSelect={selectExtract}
                onDelete={askDelete}
                deletingId={deletingId}
              />
            )}
          </aside>
        ) : null}
      </div>
      <footer className="reader-actionbar muted small">{actionText}</footer>
      {pendingDelete ? (
        <ConfirmDialog
          message={deleteQuestion(pendingDelete)}
          confirmLabel="Delete"
          onCancel={() => setPendingDelete(null)}
          onConfirm={() => void runDelete(pendingDelete)}
        />
      ) : null}
    </div>
  );
}
