// A card in the review session: the card renderer, the statistics row, "Review
// the concept" when the card's parent topic has a source (it opens the source
// at the card's own place), and the card bar
// (Show answer or the four grades with the due time each would give, Bury,
// Edit).

import { useEffect, useState } from "react";
import { openForReview } from "../../reading/text/linkActions";
import type { ItemRow } from "../../storage/repositories/items";
import { getTopic } from "../../storage/repositories/topics";
import { CardView } from "../cards/CardView";
import { type CardRating, gradeCard } from "../scheduling/cardScheduler";
import { Key } from "./ActionKey";
import { dueLabel } from "./reviewRules";

export const RATINGS: [CardRating, string, string][] = [
  [1, "Again", "review.gradeAgain"],
  [2, "Hard", "review.gradeHard"],
  [3, "Good", "review.gradeGood"],
  [4, "Easy", "review.gradeEasy"],
];

/** The parent topic and its source, when the card's parent topic has one. */
function useConcept(card: ItemRow): { sourceId: string; topicId: string } | null {
  const [concept, setConcept] = useState<{ sourceId: string; topicId: string } | null>(null);
  const parentId = card.parent_id;
  useEffect(() => {
    setConcept(null);
    if (!parentId) return;
    let live = true;
    getTopic(parentId).then(
      (topic) => {
        if (live && topic?.source_id) setConcept({ sourceId: topic.source_id, topicId: topic.id });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [parentId]);
  return concept;
}

function CardStats({ card }: { card: ItemRow }) {
  return (
    <p className="review-stats small muted">
      S: {Number(card.stability).toFixed(1)}d · D: {Number(card.difficulty).toFixed(2)} · R:{" "}
      {card.reps} · L: {card.lapses} · {card.state}
    </p>
  );
}

export function ReviewCard(props: {
  card: ItemRow;
  revealed: boolean;
  busy: boolean;
  showStats: boolean;
  centerActions: boolean;
  /** The onboarding guide's card bar: no Edit, Bury or concept buttons. */
  simple: boolean;
  canEdit: boolean;
  onReveal: () => void;
  onGrade: (rating: CardRating) => void;
  onBury: () => void;
  onEdit: () => void;
}) {
  const { card, revealed, busy } = props;
  const concept = useConcept(card);
  const simple = props.simple;
  const now = Date.now();
  return (
    <div className="review-card" data-card-id={card.id} data-revealed={revealed}>
      <CardView key={card.id} row={card} revealed={revealed} />
      {props.showStats ? <CardStats card={card} /> : null}
      <div className={`review-actions${props.centerActions ? " review-actions-center" : ""}`}>
        {revealed ? (
          RATINGS.map(([rating, label]) => (
            <button
              key={rating}
              type="button"
              className={`review-grade review-grade-${rating}`}
              disabled={busy}
              onClick={() => props.onGrade(rating)}
            >
              {label} <Key id={RATINGS[rating - 1]?.[2] ?? ""} />{" "}
              <span className="small muted">
                {dueLabel(gradeCard(card, rating, now).schedule.due - now)}
              </span>
            </button>
          ))
        ) : (
          <button type="button" className="primary" onClick={props.onReveal}>
            Show answer <Key id="review.reveal" />
          </button>
        )}
        {simple ? null : (
          <button type="button" disabled={busy} onClick={props.onBury}>
            Bury <Key id="review.bury" />
          </button>
        )}
        {props.canEdit && !simple ? (
          <button type="button" disabled={busy} onClick={props.onEdit}>
            Edit <Key id="review.edit" />
          </button>
        ) : null}
        {concept && !simple ? (
          <button
            type="button"
            className={`review-concept${card.lapses > 0 ? " review-concept-lapsed" : ""}`}
            onClick={() => openForReview({ ...concept, cardId: card.id })}
          >
            Review the concept ↗
          </button>
        ) : null}
      </div>
    </div>
  );
}
