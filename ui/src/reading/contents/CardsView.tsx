// The "Cards" view: every card by tag, newest first, with a new-card form,
// sorting, a selection that can be deleted together, editing and
// rescheduling a card by a number of days.

import { useCallback, useEffect, useState } from "react";
import { CardEditor } from "../../capture/editor/CardEditor";
import { ObsidianOpenButton } from "../../obsidian/ObsidianOpenButton";
import { deleteItems } from "../../storage/cascadeDelete";
import type { ItemRow } from "../../storage/repositories/items";
import { listItemsByTag, listTagCloud, type TagCount } from "../../storage/repositories/tags";
import { setCardDue } from "../../study/scheduling/gradeStorage";
import {
  type CardSort,
  dueBadge,
  rescheduleDefault,
  rescheduledDue,
  sortCards,
} from "./cardBrowser";
import { cardKindPill, cardPreviewLabel, isOcclusionCard } from "./nodeDisplay";

function DueBadge(props: { card: ItemRow; onSet: (due: number) => void }) {
  const { card } = props;
  const [editing, setEditing] = useState<string | null>(null);
  const now = Date.now();
  if (editing !== null) {
    const apply = () => {
      const due = rescheduledDue(editing, Date.now());
      setEditing(null);
      if (due !== null) props.onSet(due);
    };
    return (
      <span className="contents-due-edit">
        <input
          aria-label="Days until due"
          // biome-ignore lint/a11y/noAutofocus: opened by a click for typing
          autoFocus
          value={editing}
          size={4}
          onChange={(e) => setEditing(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") apply();
            if (e.key === "Escape") {
              e.stopPropagation();
              setEditing(null);
            }
          }}
        />
        <button type="button" onClick={apply}>
          ✓
        </button>
        <button type="button" onClick={() => setEditing(null)}>
          ✕
        </button>
      </span>
    );
  }
  const badge = dueBadge(card, now);
  return (
    <button
      type="button"
      className={`contents-due ${badge.className}`}
      title="Click to reschedule"
      onClick={() => setEditing(String(rescheduleDefault(card, now)))}
    >
      {badge.text}
    </button>
  );
}

export function CardsView() {
  const [tags, setTags] = useState<TagCount[]>([]);
  const [tag, setTag] = useState<string | null>(null);
  const [cards, setCards] = useState<ItemRow[]>([]);
  const [sort, setSort] = useState<CardSort>("newest");
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const [confirmMany, setConfirmMany] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [confirmOne, setConfirmOne] = useState<string | null>(null);
  const [editing, setEditing] = useState<ItemRow | null>(null);
  const [creating, setCreating] = useState(false);
  const [saved, setSaved] = useState(false);
  const [loaded, setLoaded] = useState(false);

  const reload = useCallback(async () => {
    try {
      const [cloud, list] = await Promise.all([listTagCloud(30), listItemsByTag(tag, 200)]);
      setTags(cloud);
      setCards(list);
      setPicked((p) => new Set([...p].filter((id) => list.some((c) => c.id === id))));
    } catch (error) {
      console.warn("[storage] loading the card browser failed", error);
    } finally {
      setLoaded(true);
    }
  }, [tag]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const shown = sortCards(cards, sort);
  const allPicked = shown.length > 0 && shown.every((c) => picked.has(c.id));
  const removeCards = async (ids: string[]) => {
    setDeleting(true);
    try {
      await deleteItems(ids);
    } catch (error) {
      console.warn("[storage] deleting cards failed", error);
    } finally {
      setDeleting(false);
      setConfirmMany(false);
      setConfirmOne(null);
      await reload();
    }
  };

  if (editing) {
    return (
      <div className="contents-cards-editor">
        <p className="muted small">Editing this card — content only, its schedule is untouched</p>
        <CardEditor
          itemId={editing.id}
          initialFields={editing.fields}
          initialTemplateId={editing.template_id}
          sourceId={editing.source_id}
          parentId={editing.parent_id}
          onSaved={() => {
            setEditing(null);
            void reload();
          }}
          onCancel={() => setEditing(null)}
        />
      </div>
    );
  }

  return (
    <div className="contents-cards">
      <section className="contents-cards-new">
        <h3>New card</h3>
        {creating ? (
          <CardEditor
            allowSaveAndAnother
            onSaved={(_id, info) => {
              if (!info?.continueEditing) setCreating(false);
              setSaved(true);
              window.setTimeout(() => setSaved(false), 2000);
              void reload();
            }}
            onCancel={() => setCreating(false)}
          />
        ) : (
          <>
            <button type="button" onClick={() => setCreating(true)}>
              + New card
            </button>
            {saved ? <span className="contents-saved">✓ Saved</span> : null}
            <span className="muted small">
              {" "}
              Make a Q/A or cloze card without linking it to a source.
            </span>
          </>
        )}
      </section>
      <div className="contents-tag-chips">
        <button
          type="button"
          className={tag === null ? "chip active" : "chip"}
          onClick={() => setTag(null)}
        >
          All
        </button>
        {tags.map((t) => (
          <button
            key={t.id}
            type="button"
            className={tag === t.id ? "chip active" : "chip"}
            onClick={() => setTag(t.id)}
          >
            {t.name} <span className="muted">{t.count}</span>
          </button>
        ))}
      </div>
      <div className="contents-cards-toolbar">
        <label>
          <input
            type="checkbox"
            checked={allPicked}
            onChange={() => setPicked(allPicked ? new Set() : new Set(shown.map((c) => c.id)))}
          />{" "}
          {picked.size === 0
            ? `${shown.length} card(s)`
            : `${picked.size} of ${shown.length} selected`}
        </label>
        <select
          aria-label="Sort"
          value={sort}
          onChange={(e) => setSort(e.target.value as CardSort)}
        >
          <option value="newest">Newest</option>
          <option value="due">Due soonest</option>
          <option value="az">A → Z</option>
        </select>
        {picked.size > 0 ? (
          confirmMany ? (
            <span className="contents-cards-confirm">
              Delete {picked.size} card(s)?{" "}
              <button
                type="button"
                className="danger"
                disabled={deleting}
                onClick={() => void removeCards([...picked])}
              >
                {deleting ? "Deleting…" : "Confirm delete"}
              </button>
              <button type="button" onClick={() => setConfirmMany(false)}>
                Cancel
              </button>
            </span>
          ) : (
            <button type="button" className="danger" onClick={() => setConfirmMany(true)}>
              Delete {picked.size} selected ✕
            </button>
          )
        ) : null}
      </div>
      {loaded && shown.length === 0 ? (
        <p className="muted">
          {tag === null
            ? "No cards yet. Create one above or make cards from your sources."
            : "No cards with this tag."}
        </p>
      ) : (
        <ul className="contents-card-list">
          {shown.map((card) => (
            <li key={card.id} className="contents-card-row">
              <input
                type="checkbox"
                aria-label="Select card"
                checked={picked.has(card.id)}
                onChange={() =>
                  setPicked((p) => {
                    const next = new Set(p);
                    if (next.has(card.id)) next.delete(card.id);
                    else next.add(card.id);
                    return next;
                  })
                }
              />
              <span className="contents-kind-pill">{cardKindPill(card.fields)}</span>
              <span className="contents-card-label">{cardPreviewLabel(card.fields)}</span>
              <DueBadge
                card={card}
                onSet={(due) =>
                  void setCardDue(card.id, due).then(reload, (error: unknown) =>
                    console.warn("[storage] rescheduling the card failed", error),
                  )
                }
              />
              <ObsidianOpenButton locator={card.locator} compact />
              {isOcclusionCard(card.fields) ? null : (
                <button
                  type="button"
                  title="Edit this card's content"
                  onClick={() => setEditing(card)}
                >
                  Edit
                </button>
              )}
              {confirmOne === card.id ? (
                <span>
                  <button
                    type="button"
                    className="danger"
                    onClick={() => void removeCards([card.id])}
                  >
                    Delete
                  </button>
                  <button type="button" onClick={() => setConfirmOne(null)}>
                    Cancel
                  </button>
                </span>
              ) : (
                <button type="button" title="Delete card" onClick={() => setConfirmOne(card.id)}>
                  ✕
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
