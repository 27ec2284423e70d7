// A topic in the review session, shown as a note (or, for an extract cut from a
// PDF page, in its region pane): its title and text, and the
// topic bar with Next rep (automatic, or the typed days or A-Factor), Skip and
// Done. The draft of the two fields belongs to the session, which sends it
// with Next rep whether the button or the key asked.

import { OPEN_IN_READER_EVENT } from "../reading/linkActions";
import { MarkdownContent } from "../reading/MarkdownContent";
import { RegionExtractPane } from "../reading/RegionExtractPane";
import type { TopicRow } from "../storage/repositories/topics";
import { DEFAULT_TOPIC_A_FACTOR } from "./algorithmA";
import { counted } from "./counted";
import { type TopicBarDraft, topicBarView } from "./topicBar";

// The session reads its topics afresh: nothing of a reader's to reload after a child is cut.
const noReload = () => undefined;

export function ReviewTopic(props: {
  topic: TopicRow;
  busy: boolean;
  draft: TopicBarDraft;
  onDraft: (draft: TopicBarDraft) => void;
  /** Saves a typed A-Factor (on blur or Enter in its field). */
  onCommitAFactor: () => void;
  onRep: () => void;
  onSkip: () => void;
  onDone: () => void;
}) {
  const { topic, draft } = props;
  const view = topicBarView(topic, Date.now(), draft);
  return (
    <div className="review-topic" data-topic-id={topic.id}>
      <h2>{topic.title || "Untitled"}</h2>
      <RegionExtractPane
        topic={topic}
        context="review"
        reloadExtracts={noReload}
        onShowFullReader={
          topic.source_id
            ? () =>
                window.dispatchEvent(
                  new CustomEvent(OPEN_IN_READER_EVENT, {
                    detail: { sourceId: topic.source_id, topicId: topic.id, returnToReview: true },
                  }),
                )
            : undefined
        }
        fallback={<MarkdownContent text={topic.content} className="review-topic-text" />}
      />
      <div className="review-actions">
        <button type="button" className="primary" disabled={props.busy} onClick={props.onRep}>
          Next rep
        </button>
        <span className="muted small review-comes-back">
          comes back in ~{counted(view.comesBackDays, "day")}
        </span>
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
        <button type="button" disabled={props.busy} onClick={props.onSkip}>
          Skip
        </button>
        <button type="button" disabled={props.busy} onClick={props.onDone}>
          Done
        </button>
      </div>
    </div>
  );
}
