// The topic bar of the review session: Next rep with "comes back in ~N
// days", the days and A-Factor fields, the priority button that opens Next &
// Priority, Skip and Done, each with its key. While the onboarding guide runs
// the bar is the simple one: "Next", when it comes back, Skip and Done.

import type { ReactNode } from "react";
import type { TopicRow } from "../../storage/repositories/topics";
import { DEFAULT_TOPIC_A_FACTOR } from "../scheduling/algorithmA";
import { counted } from "../scheduling/counted";
import { priorityPercent } from "../scheduling/priority";
import { actionKey, Key } from "./ActionKey";
import { type TopicBarDraft, topicBarView } from "./topicBar";

export function ReviewTopicBar(props: {
  topic: TopicRow;
  busy: boolean;
  draft: TopicBarDraft;
  centered: boolean;
  /** The guide's simple bar. */
  simple: boolean;
  onDraft: (draft: TopicBarDraft) => void;
  /** Saves a typed A-Factor (on blur or Enter in its field). */
  onCommitAFactor: () => void;
  onRep: () => void;
  onSkip: () => void;
  onDone: () => void;
  onPriority: () => void;
  /** The Next & Priority popover, drawn under the bar while open. */
  popover?: ReactNode;
}) {
  const { topic, draft, busy } = props;
  const view = topicBarView(topic, Date.now(), draft);
  const clozeKey = actionKey("review.tqCloze");
  return (
    <>
      <div
        className={`review-actions review-topic-bar${props.centered ? " review-actions-center" : ""}`}
      >
        <button type="button" className="primary" disabled={busy} onClick={props.onRep}>
          {props.simple ? "Next" : "Next rep"} <Key id="review.advance" />
        </button>
        <span className="muted small review-comes-back">
          comes back in ~{counted(view.comesBackDays, "day")}
        </span>
        {props.simple ? null : (
          <>
            <label className="review-topic-field small">
              <span>Days</span>
              <input
                type="number"
                min={1}
                step={1}
                aria-label="Days until next rep"
                value={view.daysField}
                onChange={(e) => props.onDraft({ days: e.target.value, aFactor: "" })}
              />
            </label>
            <label className="review-topic-field small">
              <span>A-Factor</span>
              <input
                type="number"
                min={1.1}
                max={9}
                step={0.1}
                aria-label="A-Factor"
                placeholder={(topic.a_factor ?? DEFAULT_TOPIC_A_FACTOR).toFixed(2)}
                value={draft.aFactor}
                onChange={(e) => props.onDraft({ days: "", aFactor: e.target.value })}
                onBlur={props.onCommitAFactor}
                onKeyDown={(e) => {
                  if (e.key === "Enter") props.onCommitAFactor();
                }}
              />
            </label>
            <button
              type="button"
              className="review-priority"
              title="Next & Priority"
              disabled={busy}
              onClick={props.onPriority}
            >
              {priorityPercent(topic.priority)}% <Key id="review.priority" />
            </button>
          </>
        )}
        <button type="button" disabled={busy} onClick={props.onSkip}>
          Skip <Key id="review.skip" />
        </button>
        <button type="button" disabled={busy} onClick={props.onDone}>
          Done <Key id="review.done" />
        </button>
        {clozeKey && !props.simple ? (
          <span className="muted small review-cloze-key">
            Cloze from selection <kbd>{clozeKey}</kbd>
          </span>
        ) : null}
      </div>
      {props.popover}
    </>
  );
}
