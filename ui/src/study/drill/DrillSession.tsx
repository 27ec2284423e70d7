// A practice round over a set of cards that writes nothing: cards come round
// again until each one is "got". Cards are drawn by the card renderers of
// the review session in their plain drill form; the slider's guess starts at
// 50 each time round.

import { useCallback, useEffect, useRef, useState } from "react";
import { parseFieldRecord } from "../../capture/editor/cardFields";
import { failureText } from "../../platform";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import type { ItemRow } from "../../storage/repositories/items";
import { CardView } from "../cards/CardView";
import "../stats/stats.css";
import {
  type DrillDeck,
  drillAgain,
  drillCleared,
  drillGotIt,
  drillKeyAction,
  drillSummary,
  newDrillDeck,
} from "./drillDeck";

type Phase =
  | { kind: "loading" }
  | { kind: "failed"; message: string }
  | { kind: "empty" }
  | { kind: "drilling"; deck: DrillDeck<ItemRow> }
  | { kind: "done"; deck: DrillDeck<ItemRow> };

export interface DrillSessionProps {
  title: string;
  loadItems: () => Promise<ItemRow[]>;
  onExit: () => void;
}

export function DrillSession(props: DrillSessionProps) {
  const [phase, setPhaseState] = useState<Phase>({ kind: "loading" });
  const [revealed, setRevealedState] = useState(false);
  // Keys can come faster than the view redraws (Space then Enter in one
  // breath), so each press reads what the presses before it left, not what
  // the last drawing showed.
  const latest = useRef({ phase, revealed });
  const setPhase = useCallback((next: Phase) => {
    latest.current.phase = next;
    setPhaseState(next);
  }, []);
  const setRevealed = useCallback((next: boolean) => {
    latest.current.revealed = next;
    setRevealedState(next);
  }, []);
  // Counts every turn, so the card view (and a slider's guess) starts afresh.
  const [turn, setTurn] = useState(0);
  const loadItems = useRef(props.loadItems);

  useEffect(() => {
    let live = true;
    loadItems.current().then(
      (cards) => {
        if (!live) return;
        setPhase(
          cards.length === 0 ? { kind: "empty" } : { kind: "drilling", deck: newDrillDeck(cards) },
        );
      },
      (error) => live && setPhase({ kind: "failed", message: failureText(error) }),
    );
    return () => {
      live = false;
    };
  }, [setPhase]);

  const answer = (again: boolean) => {
    const { phase } = latest.current;
    if (phase.kind !== "drilling") return;
    const deck = again ? drillAgain(phase.deck) : drillGotIt(phase.deck);
    setRevealed(false);
    setTurn((n) => n + 1);
    setPhase(deck.cards.length === 0 ? { kind: "done", deck } : { kind: "drilling", deck });
  };

  const act = useRef<(key: string) => boolean>(() => false);
  act.current = (key) => {
    const action = drillKeyAction(key, latest.current.revealed);
    if (action === "exit") props.onExit();
    else if (latest.current.phase.kind !== "drilling") return false;
    else if (action === "reveal") setRevealed(true);
    else if (action === "again") answer(true);
    else if (action === "got") answer(false);
    return action !== null;
  };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target)) return;
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      if (act.current(event.key)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const back = (
    <button type="button" onClick={props.onExit}>
      Back
    </button>
  );
  let body: React.ReactNode;
  if (phase.kind === "loading") body = <p className="muted">Loading cards…</p>;
  else if (phase.kind === "failed") body = <p role="alert">{phase.message}</p>;
  else if (phase.kind === "empty")
    body = (
      <div className="drill-end">
        <p>No cards in "{props.title}"</p>
        <p className="muted">Make some cards here to drill them.</p>
        {back}
      </div>
    );
  else if (phase.kind === "done")
    body = (
      <div className="drill-end">
        <p className="drill-done">All {phase.deck.total} cleared 🎯</p>
        <p>{drillSummary(phase.deck.againPresses)}</p>
        {back}
      </div>
    );
  else {
    const { deck } = phase;
    const card = deck.cards[0] as ItemRow;
    const cleared = drillCleared(deck);
    const slider = parseFieldRecord(card.fields).kind === "slider";
    body = (
      <>
        <div className="drill-progress" aria-hidden="true">
          <span style={{ width: `${(100 * cleared) / deck.total}%` }} />
        </div>
        <p className="small muted">
          {cleared}/{deck.total} cleared
        </p>
        <CardView key={`${card.id}:${turn}`} row={card} revealed={revealed} mode="drill" />
        <div className="drill-actions">
          {!revealed ? (
            <button type="button" className="primary" onClick={() => setRevealed(true)}>
              {slider ? "Reveal" : "Show answer"} <kbd>Space</kbd>
            </button>
          ) : (
            <>
              <button type="button" onClick={() => answer(true)}>
                Again <kbd>1</kbd> <span className="small muted">back of deck</span>
              </button>
              <button type="button" className="primary" onClick={() => answer(false)}>
                Got it <kbd>Enter</kbd> <span className="small muted">cleared</span>
              </button>
            </>
          )}
        </div>
      </>
    );
  }

  return (
    <div className="area drill-session">
      <div className="drill-top">
        <button type="button" onClick={props.onExit}>
          ← Back
        </button>
        <h2>Drilling: {props.title}</h2>
      </div>
      {body}
      <p className="small muted drill-footer">Esc · exit · no grades written</p>
    </div>
  );
}
