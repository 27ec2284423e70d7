// The "Getting started" panel of the Study page: the five steps, ticked off
// as the learner does them, and once all are done what they unlocked.

import type { OnboardingSteps } from "./guideState";
import { guideProgress, onboardingStepTexts } from "./steps";
import "./gettingStarted.css";

const UNLOCKED: ReadonlyArray<{ term: string; text: string }> = [
  {
    term: '"in __ d" on a topic',
    text: ' — when it comes back. Type a number to pick a different day (e.g. "show me this again in 3 days").',
  },
  {
    term: "A-Factor",
    text: " — how fast that gap grows each time you press Next. Lower = see it often, higher = let it drift out.",
  },
  {
    term: "Priority (the % button, or ⟦p⟧)",
    text: " — its place in the queue. When more is due than you have time for, high-priority things surface first and the rest waits without being lost.",
  },
  {
    term: "Bury (⟦b⟧)",
    text: ' — "not today": hides a card until tomorrow without grading it or touching its schedule.',
  },
  {
    term: "The small times on Again / Hard / Good / Easy",
    text: " — when the card would come back for each answer, so you see the consequence before you press.",
  },
  {
    term: "Load balance (below)",
    text: " — your next two weeks at a glance, with tools to spread a pile-up across days or postpone everything when life happens.",
  },
];

export function GettingStartedPanel(props: { steps: OnboardingSteps; onHide: () => void }) {
  const { done, complete, next } = guideProgress(props.steps);
  return (
    <section className="panel getting-started">
      <div className="gs-head">
        <h3>{complete ? "You are ready" : "Getting started"}</h3>
        <span className="muted small">{done}/5</span>
        <span className="gs-spacer" />
        <button type="button" className="link-btn small" onClick={props.onHide}>
          {complete ? "Finish & hide this guide" : "Hide guide"}
        </button>
      </div>
      {complete ? null : (
        <div className="muted small gs-sub">
          Five small steps. They tick themselves off as you go.
        </div>
      )}
      <ol className="gs-steps">
        {onboardingStepTexts.map((step) => {
          const isDone = props.steps[step.id];
          const classes = ["gs-step", isDone ? "done" : "", step.id === next ? "next" : ""];
          return (
            <li key={step.id} className={classes.filter(Boolean).join(" ")}>
              <span className="gs-check" aria-hidden="true">
                {isDone ? "✓" : ""}
              </span>
              <span className="gs-title">{step.title}</span>
              {isDone ? null : <span className="gs-hint muted small">{step.hint}</span>}
            </li>
          );
        })}
      </ol>
      {complete ? (
        <div className="gs-unlocked">
          <div className="muted small gs-sub">
            That is the core loop: add real material, read a little, save what matters, answer
            cards. Come back once a day and Quorvale decides what needs attention.
          </div>
          <div className="gs-unlocked-head">
            Finishing the steps unlocked the <strong>full controls</strong>. None of them are
            required. They are there for when you want them:
          </div>
          <ul className="muted small gs-unlocked-list">
            {UNLOCKED.map((entry) => (
              <li key={entry.term}>
                <strong>{entry.term}</strong>
                {entry.text}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </section>
  );
}
