// What the review session shows when no element is on screen: loading, the
// error with "Try again", today's target reached, the plan complete, or the
// queue clear (with learning cards coming due soon, or reading ahead offered).

import { counted } from "../scheduling/counted";
import { dueLabel } from "./reviewRules";
import type { SessionQueueDriver } from "./sessionQueue";

export function ReviewEndState(props: {
  driver: SessionQueueDriver;
  onExit: () => void;
  /** "Review it now": the session runs it, so that a failure is flashed. */
  onReviewLearningNow: () => void;
}) {
  const { driver, onExit } = props;
  switch (driver.status) {
    case "loading":
      return driver.showLoading ? <p className="muted">Loading next…</p> : null;
    case "error":
      return (
        <div className="review-end">
          <h2>{driver.errorTitle ?? "Couldn't load the next element"}</h2>
          <p>{driver.errorCause || "Something went wrong while loading the queue."}</p>
          <button type="button" onClick={() => void driver.retry()}>
            Try again
          </button>
        </div>
      );
    case "target":
      return (
        <div className="review-end">
          <h2>Daily target reached</h2>
          <p>
            You've hit today's limit of {counted(driver.settings.topicLimit, "topic")} /{" "}
            {counted(driver.settings.itemLimit, "card")}. Stop here, or keep going — there's still
            due work or upcoming topics.
          </p>
          <button type="button" className="primary" onClick={() => void driver.studyAhead()}>
            Keep studying ▶
          </button>
        </div>
      );
    case "plan-complete":
      return (
        <div className="review-end">
          <h2>Study Plan complete</h2>
          <p>Every plan target is capped, finished, or has nothing due right now.</p>
          <button type="button" onClick={onExit}>
            ← Done reviewing
          </button>
        </div>
      );
    default: {
      const pending = driver.learningPending;
      return (
        <div className="review-end">
          <h2>Queue clear</h2>
          {pending ? (
            <>
              <p>
                {pending.count === 1
                  ? "1 learning card comes due"
                  : `${pending.count} learning cards come due`}{" "}
                in {dueLabel(pending.nextDue - Date.now())} — it'll appear here automatically, or
                grab it now to finish the step.
              </p>
              <button type="button" onClick={props.onReviewLearningNow}>
                Review it now ▶
              </button>
            </>
          ) : (
            <p>
              Nothing else is due right now.
              {driver.readAheadOffered
                ? " You can optionally read upcoming topics early; flashcards keep their due dates."
                : ""}
            </p>
          )}
          {driver.readAheadOffered ? (
            <button type="button" onClick={() => void driver.studyAhead()}>
              Read ahead
            </button>
          ) : null}
        </div>
      );
    }
  }
}
