// The review session's overlays: the break after every N cards, the pomodoro
// break of a study plan, and the dialog shown when a grade suspended a leech.
// While one is open the session's keys and prefetching rest.

import type { ReactNode } from "react";
import { counted } from "../scheduling/counted";

function Overlay({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="settings-confirm-overlay">
      <div className="settings-confirm-box" role="alertdialog" aria-modal="true" aria-label={title}>
        <h3>{title}</h3>
        {children}
      </div>
    </div>
  );
}

export function CardBreak(props: { cards: number; onEnd: () => void; onKeepGoing: () => void }) {
  return (
    <Overlay title="Time for a break">
      <p>
        You've reviewed {counted(props.cards, "card")} this session. Step away, breathe, then come
        back stronger.
      </p>
      <div className="settings-confirm-actions">
        <button type="button" onClick={props.onEnd}>
          End session
        </button>
        <button type="button" className="primary" onClick={props.onKeepGoing}>
          Keep going
        </button>
      </div>
    </Overlay>
  );
}

export function PomodoroBreak(props: {
  long: boolean;
  minutes: number;
  onEnd: () => void;
  onNextBlock: () => void;
}) {
  return (
    <Overlay title={props.long ? "Long break" : "Pomodoro break"}>
      <p>Take about {counted(props.minutes, "minute")}.</p>
      <div className="settings-confirm-actions">
        <button type="button" onClick={props.onEnd}>
          End session
        </button>
        <button type="button" className="primary" onClick={props.onNextBlock}>
          Start next block
        </button>
      </div>
    </Overlay>
  );
}

export function LeechDialog(props: {
  lapses: number;
  canEdit: boolean;
  busy: boolean;
  onEdit: () => void;
  onKeepActive: () => void;
  onLeave: () => void;
}) {
  return (
    <Overlay title="Hard card suspended">
      <p>
        This card has lapsed {props.lapses}×. It's been suspended so it stops crowding your queue.
        Rewrite it (split it, simplify the wording) so it actually sticks, or keep it active.
      </p>
      <div className="settings-confirm-actions">
        {props.canEdit ? (
          <button type="button" disabled={props.busy} onClick={props.onEdit}>
            Edit card
          </button>
        ) : null}
        <button type="button" disabled={props.busy} onClick={props.onKeepActive}>
          Keep active
        </button>
        <button type="button" className="primary" disabled={props.busy} onClick={props.onLeave}>
          Leave suspended →
        </button>
      </div>
    </Overlay>
  );
}
