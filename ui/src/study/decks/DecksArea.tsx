// The Decks area: the deck-mixing switch, the target mix the queue would
// follow, and the table where decks are named, weighted, capped, muted, made
// the default and deleted. Every write reloads the list; a failed write shows
// its message first.

import {
  type InputHTMLAttributes,
  type KeyboardEvent,
  useCallback,
  useEffect,
  useRef,
  useState,
} from "react";
import { failureText } from "../../platform";
import { ConfirmDialog } from "../../shell/ConfirmDialog";
import type { UpdateSetting } from "../../shell/settings";
import { getSetting } from "../../storage/settings";
import {
  createDeck,
  type DeckRow,
  deleteDeck,
  listDecks,
  renameDeck,
  setDeckMuted,
  setDeckNewPerDay,
  setDeckWeight,
  setDefaultDeck,
} from "./decks";
import {
  deckLabel,
  deckNameDraft,
  decksTexts,
  deleteDeckQuestion,
  shareText,
  type TargetMix,
  targetMix,
  wholeNumberDraft,
} from "./decksView";
import "./decks.css";

export interface DecksAreaProps {
  /** The frame's settings update, so the frame's copy of the mixing flag stays current. */
  onUpdate: UpdateSetting;
}

interface DecksData {
  decks: DeckRow[];
  mixEnabled: boolean;
}

type Write = (job: () => Promise<unknown>) => Promise<void>;

export default function DecksArea({ onUpdate }: DecksAreaProps) {
  const [data, setData] = useState<DecksData | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [pendingDelete, setPendingDelete] = useState<DeckRow | null>(null);
  const loadSeq = useRef(0);

  // Only the latest load may show its result; unmounting invalidates all.
  const reload = useCallback(async () => {
    const seq = ++loadSeq.current;
    try {
      const [decks, mix] = await Promise.all([listDecks(), getSetting("deck_mix_enabled")]);
      if (seq !== loadSeq.current) return;
      setData({
        decks,
        mixEnabled: mix === "true",
      });
    } catch (error) {
      if (seq === loadSeq.current) setMessage(`⚠ ${failureText(error)}`);
    }
  }, []);

  useEffect(() => {
    void reload();
    return () => {
      loadSeq.current += 1;
    };
  }, [reload]);

  const write = useCallback<Write>(
    async (job) => {
      try {
        await job();
        setMessage(null);
      } catch (error) {
        setMessage(failureText(error));
      }
      await reload();
    },
    [reload],
  );

  const setMixing = (enabled: boolean) => {
    setData((d) => (d ? { ...d, mixEnabled: enabled } : d));
    void write(() => onUpdate("deckMixEnabled", enabled));
  };

  const mix = data ? targetMix(data.decks) : null;

  return (
    <div className="area decks-area">
      <div className="area-narrow">
        <h1>Decks</h1>
        {message !== null ? (
          <div className="decks-message" role="alert">
            {message}
          </div>
        ) : null}
        {data && mix ? (
          <>
            <section className="panel decks-section">
              <div className="decks-switch-row">
                <span>Enable deck mixing</span>
                <label className="toggle-switch">
                  <input
                    type="checkbox"
                    aria-label="Enable deck mixing"
                    checked={data.mixEnabled}
                    onChange={(event) => setMixing(event.target.checked)}
                  />
                  <span className="toggle-track" />
                </label>
              </div>
            </section>
            <TargetMixPanel mix={mix} mixEnabled={data.mixEnabled} />
            <section className="panel decks-section">
              <h2>Your decks</h2>
              <DeckTable
                decks={data.decks}
                mix={mix}
                write={write}
                onAskDelete={setPendingDelete}
              />
              <AddDeck write={write} />
            </section>
          </>
        ) : message === null ? (
          <p className="muted">Loading…</p>
        ) : null}
      </div>
      {pendingDelete ? (
        <ConfirmDialog
          message={deleteDeckQuestion(pendingDelete.name)}
          confirmLabel="Delete"
          onCancel={() => setPendingDelete(null)}
          onConfirm={() => {
            const id = pendingDelete.id;
            setPendingDelete(null);
            void write(() => deleteDeck(id));
          }}
        />
      ) : null}
    </div>
  );
}

function TargetMixPanel({ mix, mixEnabled }: { mix: TargetMix; mixEnabled: boolean }) {
  return (
    <section className="panel decks-section">
      <h2>Target mix</h2>
      {mix.shares.length > 0 ? (
        <>
          <div className="decks-mix-bar" aria-hidden="true">
            {mix.shares.map((share) => (
              <span
                key={share.deckId}
                className={`decks-mix-segment decks-tone-${share.tone}`}
                style={{ width: `${share.exact}%` }}
                title={`${share.label} ${share.percent}%`}
              />
            ))}
          </div>
          <ul className="decks-legend">
            {mix.shares.map((share) => (
              <li key={share.deckId}>
                <span className={`decks-legend-swatch decks-tone-${share.tone}`} />
                <span>{share.label}</span> <span className="muted">{share.percent}%</span>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {mix.allMuted ? <p className="decks-note decks-note-warn">{decksTexts.allMuted}</p> : null}
      {mixEnabled ? null : <p className="decks-note muted">{decksTexts.mixingOff}</p>}
    </section>
  );
}

function DeckTable(props: {
  decks: DeckRow[];
  mix: TargetMix;
  write: Write;
  onAskDelete: (deck: DeckRow) => void;
}) {
  return (
    <table className="decks-table">
      <thead>
        <tr>
          <th>Name</th>
          <th>Weight</th>
          <th>Share</th>
          <th>New / day</th>
          <th>Default</th>
          <th>
            <span className="decks-visually-hidden">Actions</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {props.decks.map((deck) => (
          <DeckTableRow
            key={deck.id}
            deck={deck}
            share={shareText(deck.id, props.mix)}
            write={props.write}
            onAskDelete={props.onAskDelete}
          />
        ))}
      </tbody>
    </table>
  );
}

const blurOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key === "Enter") event.currentTarget.blur();
};

/**
 * An input over a stored value: typing keeps a draft, and a blur hands the
 * draft to `commit`, which returns the write to run or null to drop the draft.
 * The draft shows until its write and the reload after it are done, so the
 * field never flashes the old value, and a failed write shows the stored one.
 */
function DraftInput({
  stored,
  commit,
  write,
  ...input
}: {
  stored: string;
  commit: (draft: string) => (() => Promise<unknown>) | null;
  write: Write;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "onBlur" | "onKeyDown">) {
  const [draft, setDraft] = useState<string | null>(null);
  const edits = useRef(0);
  return (
    <input
      {...input}
      value={draft ?? stored}
      onChange={(event) => {
        edits.current += 1;
        setDraft(event.target.value);
      }}
      onKeyDown={blurOnEnter}
      onBlur={() => {
        if (draft === null) return;
        const job = commit(draft);
        if (job === null) {
          setDraft(null);
          return;
        }
        // Typing again while the write runs keeps the newer draft.
        const at = edits.current;
        void write(job).then(() => {
          if (edits.current === at) setDraft(null);
        });
      }}
    />
  );
}

function DeckTableRow(props: {
  deck: DeckRow;
  share: string;
  write: Write;
  onAskDelete: (deck: DeckRow) => void;
}) {
  const { deck, write } = props;
  const label = deckLabel(deck.name);
  const isDefault = Number(deck.is_default) === 1;
  const weight = Number(deck.weight);
  const newPerDay = Number(deck.new_per_day);
  const wholeNumber =
    (stored: number, save: (value: number) => Promise<unknown>) => (draft: string) => {
      const value = wholeNumberDraft(draft, stored);
      return value === null ? null : () => save(value);
    };

  return (
    <tr className={weight > 0 ? undefined : "decks-row-muted"}>
      <td>
        <DraftInput
          type="text"
          className="decks-name-input"
          aria-label={`Name of ${label}`}
          stored={deck.name}
          write={write}
          commit={(draft) => {
            const name = deckNameDraft(draft, deck.name);
            return name === null ? null : () => renameDeck(deck.id, name);
          }}
        />
      </td>
      <td>
        <DraftInput
          type="number"
          className="decks-number-input"
          aria-label={`Weight of ${label}`}
          min={0}
          step={1}
          stored={String(weight)}
          write={write}
          commit={wholeNumber(weight, (v) => setDeckWeight(deck.id, v))}
        />
      </td>
      <td className={weight > 0 ? "decks-share" : "decks-share muted"}>{props.share}</td>
      <td>
        <DraftInput
          type="number"
          className="decks-number-input"
          aria-label={`New cards a day in ${label}`}
          min={0}
          step={1}
          stored={String(newPerDay)}
          write={write}
          commit={wholeNumber(newPerDay, (v) => setDeckNewPerDay(deck.id, v))}
        />
      </td>
      <td className="decks-default">
        <input
          type="radio"
          name="decks-default"
          aria-label={`Make ${label} the default deck`}
          checked={isDefault}
          onChange={() => void write(() => setDefaultDeck(deck.id))}
        />
      </td>
      <td className="decks-actions">
        <button type="button" onClick={() => void write(() => setDeckMuted(deck.id, weight > 0))}>
          {weight > 0 ? "Mute" : "Un-mute"}
        </button>
        {isDefault ? null : (
          <button type="button" className="danger-sm" onClick={() => props.onAskDelete(deck)}>
            Delete
          </button>
        )}
      </td>
    </tr>
  );
}

function AddDeck({ write }: { write: Write }) {
  const [name, setName] = useState("");
  const [adding, setAdding] = useState(false);
  const canAdd = name.trim().length > 0 && !adding;

  const add = async () => {
    if (!canAdd) return;
    setAdding(true);
    await write(async () => {
      await createDeck({ name, weight: 1 });
      setName("");
    });
    setAdding(false);
  };

  return (
    <div className="decks-add-row">
      <input
        type="text"
        aria-label="New deck name"
        placeholder="New deck name"
        value={name}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            void add();
          }
        }}
      />
      <button type="button" className="primary" disabled={!canAdd} onClick={() => void add()}>
        + Add deck
      </button>
    </div>
  );
}
