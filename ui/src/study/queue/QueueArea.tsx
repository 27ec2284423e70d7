// The Queue area: everything the study queue can serve, in windowed lists.
// Topics by priority (keyset pages) or another sort (offset pages), cards by
// due or creation, or both merged; priorities edited by slider, quick menu or
// the priority dialog; suspend, reactivate, delete, reschedule, move to deck,
// topic detail and new topics and cards.

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { failureText } from "../../platform";
import { ConfirmDialog } from "../../shell/ConfirmDialog";
import { deleteItem, deleteTopic } from "../../storage/cascadeDelete";
import { updateTopicText } from "../../storage/repositories/topics";
import { moveTopicsToDeck } from "../decks/deckMoves";
import { type DeckRow, listDecks } from "../decks/decks";
import { setCardDue, setCardQueueStatus } from "../scheduling/gradeStorage";
import { ONE_DAY_MS } from "../scheduling/studyDay";
import type { TopicState } from "../scheduling/topicPatch";
import { moveTopicInQueue, updateTopicSchedule } from "../scheduling/topicSchedule";
import { PriorityDialog } from "./PriorityDialog";
import { CardRowView, QuickImportanceMenu, TopicRowView } from "./QueueRows";
import { AddTopicForm, TopicDetail } from "./QueueTopicPanels";
import {
  allSorts,
  cardSorts,
  countLine,
  emptyListText,
  type QueueTab,
  queueFilter,
  queueSubhead,
  stateTabs,
  topicSorts,
  topicsUseKeyset,
  typeTabs,
} from "./queueAreaRules";
import {
  type CardSort,
  type CreatedCursor,
  countQueueRows,
  countTopics,
  defaultSortDir,
  listCardsPage,
  listQueuePage,
  listTopicsKeyset,
  listTopicsPage,
  type MergedRow,
  mergedCardRow,
  mergedTopicRow,
  type PriorityCursor,
  type QueueCardRow,
  type QueueOrder,
  type QueueTopicRow,
  searchCards,
  searchQueue,
  type TopicSort,
} from "./queueLists";
import { LatestWriteChain, TopicSaveQueue } from "./queueWrites";
import { useWindowedRows, WindowedList, type WindowedListHandle } from "./WindowedList";
import { KeysetPager, WindowedRows, type WindowLoader } from "./windowedRows";

const CardEditor = lazy(() =>
  import("../../capture/editor/CardEditor").then((m) => ({ default: m.CardEditor })),
);

const SEARCH_DEBOUNCE_MS = 400;
const UNDO_MS = 5000;
const RESORT_DELAY_MS = 200;

type Row = MergedRow;
const asTopic = mergedTopicRow;
const asCard = mergedCardRow;

interface ListSpec {
  tab: QueueTab;
  state: TopicState;
  topicSort: TopicSort;
  topicDir: "asc" | "desc";
  allOrder: QueueOrder;
  cardSort: CardSort;
  search: string;
}

/** The loader of the list a tab, state and search pick; keyset lists remember their cursors. */
function loaderFor(spec: ListSpec): WindowLoader<Row> {
  const { tab, state, search } = spec;
  const filter = queueFilter(tab, state);
  if (tab === "topics") {
    if (topicsUseKeyset(spec.topicSort, spec.topicDir, search)) {
      const pager = new KeysetPager<Row, PriorityCursor>(async (cursor, skip, limit) => {
        const page = await listTopicsKeyset(limit, cursor, state, skip);
        return { rows: page.rows.map(asTopic), next: page.next };
      });
      return pager.load;
    }
    return async (start, count) =>
      (
        await listTopicsPage(count, start, {
          search,
          sortBy: spec.topicSort,
          sortDir: spec.topicDir,
          state,
        })
      ).map(asTopic);
  }
  if (tab === "cards") {
    if (search.trim() !== "")
      return async (start, count) =>
        (await searchCards(count, start, search, filter.itemStatus, spec.cardSort)).map(asCard);
    return new KeysetPager<Row, CreatedCursor>(async (cursor, skip, limit) => {
      const page = await listCardsPage(limit, cursor, skip, filter.itemStatus, spec.cardSort);
      return { rows: page.rows.map(asCard), next: page.next };
    }).load;
  }
  if (search.trim() !== "")
    return (start, count) => searchQueue(count, start, search, filter, spec.allOrder);
  return new KeysetPager((cursor, skip, limit) =>
    listQueuePage(limit, cursor ?? {}, skip, filter, spec.allOrder),
  ).load;
}

function countFor(spec: ListSpec): Promise<number> {
  if (spec.tab === "topics") return countTopics(spec.search || undefined, spec.state);
  return countQueueRows(queueFilter(spec.tab, spec.state), spec.search || undefined);
}

interface Notice {
  text: string;
  undo?: () => void;
}

type Confirm = { kind: "topic"; topic: QueueTopicRow } | { kind: "card"; card: QueueCardRow };

export default function QueueArea() {
  const [tab, setTab] = useState<QueueTab>("topics");
  const [state, setState] = useState<TopicState>("active");
  const [topicSort, setTopicSort] = useState<TopicSort>("priority");
  const [topicDir, setTopicDir] = useState<"asc" | "desc">("desc");
  const [allOrder, setAllOrder] = useState<QueueOrder>("queue");
  const [cardSort, setCardSort] = useState<CardSort>("due");
  const [searchText, setSearchText] = useState("");
  const [search, setSearch] = useState("");
  const [count, setCount] = useState<number | null>(null);
  const [shownPriority, setShownPriority] = useState<Map<string, number>>(new Map());
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [decks, setDecks] = useState<DeckRow[]>([]);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [saveFailure, setSaveFailure] = useState<string | null>(null);
  const [menuTopic, setMenuTopic] = useState<QueueTopicRow | null>(null);
  const [dialogTopic, setDialogTopic] = useState<QueueTopicRow | null>(null);
  const [detailId, setDetailId] = useState<string | null>(null);
  const [adding, setAdding] = useState<"topic" | "card" | null>(null);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deckChoice, setDeckChoice] = useState("");
  const [failedDrafts, setFailedDrafts] = useState(0);

  const rows = useWindowedRows<Row>((onChange) => new WindowedRows((r) => r.id, onChange));
  const list = useRef<WindowedListHandle | null>(null);
  const registerList = useCallback((h: WindowedListHandle) => {
    list.current = h;
  }, []);
  const chain = useMemo(() => new LatestWriteChain(), []);
  const saves = useMemo(
    () => new TopicSaveQueue(updateTopicText, () => setFailedDrafts(saves.failed.size)),
    [],
  );

  // The search applies 400 ms after the last keystroke.
  useEffect(() => {
    const timer = window.setTimeout(() => setSearch(searchText), SEARCH_DEBOUNCE_MS);
    return () => window.clearTimeout(timer);
  }, [searchText]);

  const spec: ListSpec = { tab, state, topicSort, topicDir, allOrder, cardSort, search };
  const specKey = JSON.stringify(spec);
  // biome-ignore lint/correctness/useExhaustiveDependencies: the loader is remade for each list spec
  const loader = useMemo(() => loaderFor(spec), [specKey]);

  const refreshCount = useCallback(
    async (then: (total: number) => void) => {
      try {
        const n = await countFor(JSON.parse(specKey) as ListSpec);
        setCount(n);
        then(n);
      } catch (error) {
        // A failed count leaves the previous one.
        console.warn("[queue] count failed", error);
      }
    },
    [specKey],
  );

  // A new list: new generation, cursors forgotten, back to the top.
  useEffect(() => {
    setSelected(new Set());
    void refreshCount((n) => (list.current ? list.current.reset(n) : rows.clear(n)));
  }, [refreshCount, rows]);

  const reconcile = useCallback(() => {
    void refreshCount((n) => list.current?.reconcile(n));
  }, [refreshCount]);

  useEffect(() => {
    listDecks().then(setDecks, () => setDecks([]));
  }, []);

  useEffect(() => {
    if (!notice) return;
    const timer = window.setTimeout(() => setNotice(null), UNDO_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);

  const removeRow = (id: string) => {
    rows.remove(id);
    setCount((n) => (n === null ? n : Math.max(0, n - 1)));
  };

  const writePriority = (topic: QueueTopicRow, priority: number) => {
    void chain
      .run(topic.id, () => updateTopicSchedule(topic.id, { priority }))
      .then((outcome) => {
        if (!outcome.latest) return;
        if (outcome.error === null) {
          rows.patch(topic.id, (r) =>
            r.kind === "topic" ? { ...r, priority, topic: { ...r.topic, priority } } : r,
          );
          setShownPriority((m) => {
            const next = new Map(m);
            next.delete(topic.id);
            return next;
          });
          if (
            (tab === "topics" && topicSort === "priority") ||
            (tab === "all" && allOrder === "queue")
          )
            window.setTimeout(reconcile, RESORT_DELAY_MS);
        } else {
          setSaveFailure(
            `Priority was not saved: ${failureText(outcome.error)} The previous saved order has been restored.`,
          );
          setShownPriority(new Map());
          reconcile();
        }
      });
  };

  const setTopicState = async (topic: QueueTopicRow, next: TopicState) => {
    try {
      await updateTopicSchedule(topic.id, { state: next });
    } catch (error) {
      setSaveFailure(`Priority was not saved: ${failureText(error)}`);
      return;
    }
    removeRow(topic.id);
    const title = topic.title || "(untitled)";
    setNotice({
      text: `${next === "suspended" ? "Suspended: " : "Reactivated: "}“${title}”`,
      undo: () => {
        void updateTopicSchedule(topic.id, { state: topic.state }).then(reconcile, (error) =>
          setSaveFailure(failureText(error)),
        );
        setNotice(null);
      },
    });
  };

  const bulkState = async (next: TopicState) => {
    const ids = [...selected];
    try {
      for (const id of ids) await updateTopicSchedule(id, { state: next });
    } catch (error) {
      setSaveFailure(failureText(error));
    }
    setSelected(new Set());
    reconcile();
  };

  const bulkMove = async () => {
    try {
      await moveTopicsToDeck([...selected], deckChoice === "" ? null : deckChoice);
      setSelected(new Set());
      reconcile();
    } catch (error) {
      setSaveFailure(failureText(error));
    }
  };

  const cardActions = {
    onReschedule: (card: QueueCardRow, days: number) => {
      const due = Date.now() + days * ONE_DAY_MS;
      void setCardDue(card.id, due).then(
        () => reconcile(),
        (error) => setSaveFailure(failureText(error)),
      );
    },
    onToggleStatus: (card: QueueCardRow) => {
      const next = card.queue_status === "suspended" ? "normal" : "suspended";
      void setCardQueueStatus(card.id, next).then(
        () => removeRow(card.id),
        (error) => setSaveFailure(failureText(error)),
      );
    },
    onDelete: (card: QueueCardRow) => setConfirm({ kind: "card", card }),
  };

  const topicActions = {
    onPriorityInput: (id: string, value: number) =>
      setShownPriority((m) => new Map(m).set(id, value)),
    onPriorityCommit: (topic: QueueTopicRow, value: number) => writePriority(topic, value),
    onToggleState: (topic: QueueTopicRow) =>
      void setTopicState(topic, topic.state === "active" ? "suspended" : "active"),
    onOpen: (topic: QueueTopicRow) => setDetailId(topic.id),
    onMenu: (topic: QueueTopicRow) => setMenuTopic(topic),
    onSelect: (id: string, on: boolean) =>
      setSelected((s) => {
        const next = new Set(s);
        if (on) next.add(id);
        else next.delete(id);
        return next;
      }),
    onDelete: (topic: QueueTopicRow) => setConfirm({ kind: "topic", topic }),
  };

  const runDelete = async () => {
    if (!confirm) return;
    setDeleting(true);
    try {
      if (confirm.kind === "topic") await deleteTopic(confirm.topic.id);
      else await deleteItem(confirm.card.id);
      setConfirm(null);
      reconcile();
    } catch (error) {
      setConfirm(null);
      setSaveFailure(`Delete failed: ${failureText(error)}`);
    } finally {
      setDeleting(false);
    }
  };

  const sorts = tab === "all" ? allSorts : tab === "cards" ? cardSorts : topicSorts;
  const activeSort = tab === "all" ? allOrder : tab === "cards" ? cardSort : topicSort;
  const chooseSort = (id: string) => {
    if (tab === "all") setAllOrder(id as QueueOrder);
    else if (tab === "cards") setCardSort(id as CardSort);
    else if (id === topicSort) setTopicDir(topicDir === "desc" ? "asc" : "desc");
    else {
      setTopicSort(id as TopicSort);
      setTopicDir(defaultSortDir(id as TopicSort));
    }
  };
  const anySelected = selected.size > 0;

  return (
    <div className="area queue-area">
      <header className="queue-head">
        <div role="tablist" aria-label="Queue type">
          {typeTabs.map((t) => (
            <button
              type="button"
              role="tab"
              key={t.id}
              aria-selected={tab === t.id}
              title={t.id === "all" ? "Browse topics and cards together by priority" : undefined}
              onClick={() => setTab(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <div role="tablist" aria-label="State">
          {stateTabs.map((t) => (
            <button
              type="button"
              role="tab"
              key={t.id}
              aria-selected={state === t.id}
              onClick={() => {
                setState(t.id);
                setSearchText("");
                setSearch("");
              }}
            >
              {t.label}
            </button>
          ))}
        </div>
        <fieldset className="queue-sorts" aria-label="Sort">
          {sorts.map((s) => (
            <button
              type="button"
              key={s.id}
              aria-pressed={activeSort === s.id}
              onClick={() => chooseSort(s.id)}
            >
              {s.label}
              {tab === "topics" && topicSort === s.id ? (topicDir === "desc" ? " ↓" : " ↑") : ""}
            </button>
          ))}
        </fieldset>
        <input
          type="search"
          aria-label="Search"
          placeholder="Search titles, content, source…"
          value={searchText}
          onChange={(e) => setSearchText(e.target.value)}
        />
        <button
          type="button"
          title="Create a freeform topic without a source"
          onClick={() => setAdding("topic")}
        >
          + Add topic
        </button>
        <button
          type="button"
          title="Create a Q/A, cloze, or slider card"
          onClick={() => setAdding("card")}
        >
          + Add flashcard
        </button>
      </header>
      <p className="muted small">{queueSubhead(tab, state)}</p>
      <p className="small queue-count">{count === null ? "" : countLine(tab, count)}</p>
      {anySelected ? (
        <div className="queue-bulk" role="toolbar" aria-label="Selection">
          <span>{selected.size.toLocaleString()} selected</span>
          <button
            type="button"
            onClick={() => void bulkState(state === "active" ? "suspended" : "active")}
          >
            {state === "active" ? `Suspend ${selected.size}` : `Reactivate ${selected.size}`}
          </button>
          {decks.length > 1 ? (
            <>
              <select
                aria-label="Deck"
                value={deckChoice}
                onChange={(e) => setDeckChoice(e.target.value)}
              >
                {decks.map((d) => (
                  <option key={d.id} value={d.is_default ? "" : d.id}>
                    {d.name}
                  </option>
                ))}
              </select>
              <button type="button" onClick={() => void bulkMove()}>
                Move to deck…
              </button>
            </>
          ) : null}
          <button type="button" onClick={() => setSelected(new Set())}>
            Clear
          </button>
        </div>
      ) : null}
      {saveFailure ? (
        <div className="queue-failure" role="alert">
          {saveFailure}{" "}
          <button type="button" onClick={() => setSaveFailure(null)}>
            Dismiss
          </button>
        </div>
      ) : null}
      {failedDrafts > 0 ? (
        <div className="queue-failure" role="alert">
          Changes to {failedDrafts} topic(s) could not be saved. The full draft is kept in memory
          for this session.{" "}
          <button type="button" onClick={() => void saves.retryAll()}>
            Retry save
          </button>
        </div>
      ) : null}
      <div className="queue-body">
        {count === 0 ? (
          <p className="muted">{emptyListText(tab, search)}</p>
        ) : (
          <WindowedList
            rows={rows}
            loader={loader}
            label="Queue"
            handle={registerList}
            renderRow={(row, index) =>
              !row ? (
                <div className="queue-row queue-row-loading muted small">…</div>
              ) : row.kind === "topic" ? (
                <TopicRowView
                  topic={row.topic}
                  rank={index + 1}
                  selected={selected.has(row.id)}
                  shownPriority={shownPriority.get(row.id)}
                  actions={topicActions}
                />
              ) : (
                <CardRowView card={row.item} rank={index + 1} actions={cardActions} />
              )
            }
          />
        )}
        {detailId ? (
          <TopicDetail
            topicId={detailId}
            saves={saves}
            onOpen={setDetailId}
            onClose={() => setDetailId(null)}
          />
        ) : null}
        {adding === "topic" ? (
          <AddTopicForm
            onCreated={() => {
              setAdding(null);
              reconcile();
            }}
            onCancel={() => setAdding(null)}
          />
        ) : null}
      </div>
      {notice ? (
        <div className="queue-notice" role="status">
          {notice.text}
          {notice.undo ? (
            <button type="button" onClick={notice.undo}>
              Undo
            </button>
          ) : null}
        </div>
      ) : null}
      {menuTopic ? (
        <QuickImportanceMenu
          topic={menuTopic}
          onClose={() => setMenuTopic(null)}
          onAdvanced={() => {
            setDialogTopic(menuTopic);
            setMenuTopic(null);
          }}
          onApply={(choice) => {
            const topic = menuTopic;
            setMenuTopic(null);
            if ("state" in choice) void setTopicState(topic, "suspended");
            else writePriority(topic, choice.priority);
          }}
        />
      ) : null}
      {dialogTopic ? (
        <PriorityDialog
          topic={dialogTopic}
          onApply={async (patch) => {
            await moveTopicInQueue(dialogTopic.id, patch);
            reconcile();
          }}
          onClose={() => setDialogTopic(null)}
        />
      ) : null}
      {confirm ? (
        <ConfirmDialog
          message={
            confirm.kind === "topic"
              ? `Delete topic “${confirm.topic.title || "(untitled)"}” and all its sub-topics & cards? This can't be undone.`
              : "Delete this card permanently?"
          }
          confirmLabel={deleting ? "Deleting…" : "Delete"}
          onCancel={() => setConfirm(null)}
          onConfirm={() => void runDelete()}
        />
      ) : null}
      {adding === "card" ? (
        <Suspense fallback={null}>
          <CardEditor
            onSaved={() => {
              setAdding(null);
              reconcile();
            }}
            onCancel={() => setAdding(null)}
          />
        </Suspense>
      ) : null}
    </div>
  );
}
