// A grade in the study session and its undo: the grade batch, then the side
// effects (parent bump after repeated lapses, burying due siblings, leech
// suspension), each remembered so that the undo can put everything back.

import { type AtomicStatement, runAtomicBatch } from "../../storage/atomicBatch";
import { getTopic } from "../../storage/repositories/topics";
import { runSerialized } from "../../storage/serializer";
import {
  type CardRating,
  type GradableCard,
  type GradeResult,
  gradeCard,
} from "../scheduling/cardScheduler";
import {
  buryDueSiblings,
  commitGrade,
  type QueueStatus,
  queueStatusStatements,
  setCardQueueStatus,
  undoGradeStatements,
} from "../scheduling/gradeStorage";
import { studyDayEnd } from "../scheduling/studyDay";
import { topicScheduleStatement } from "../scheduling/topicPatch";
import { updateTopicSchedule } from "../scheduling/topicSchedule";

/** An Again that brings a card to this many lapses raises its parent topic's priority. */
export const PARENT_BUMP_LAPSES = 3;
export const PARENT_BUMP = 0.15;

export interface SessionCard extends GradableCard {
  parent_id: string | null;
  queue_status: string;
}

export interface GradeOptions {
  burySiblings: boolean;
  leechThreshold: number;
}

/** What the undo of a grade needs: the card as it was and every side effect. */
export interface GradeUndoRecord {
  kind: "grade";
  card: SessionCard;
  logId: string;
  leechSuspended: boolean;
  parentBump: { id: string; oldPriority: number } | null;
  buriedSiblingIds: string[];
}

export interface GradeOutcome {
  result: GradeResult;
  undo: GradeUndoRecord;
}

/**
 * Grades the card on screen. Fails only when the grade itself could not be
 * saved (nothing then changed); failures of the side effects leave the grade
 * standing.
 */
export async function gradeInSession(
  card: SessionCard,
  rating: CardRating,
  options: GradeOptions,
  now: number = Date.now(),
  shownAt: number | null = null,
): Promise<GradeOutcome> {
  const shownMs = shownAt === null ? null : now - shownAt;
  const result = gradeCard(card, rating, now, shownMs);
  const logId = await commitGrade(card.id, result.schedule, result.log);
  const undo: GradeUndoRecord = {
    kind: "grade",
    card,
    logId,
    leechSuspended: false,
    parentBump: null,
    buriedSiblingIds: [],
  };

  if (rating === 1 && result.schedule.lapses >= PARENT_BUMP_LAPSES && card.parent_id) {
    try {
      const parent = await getTopic(card.parent_id);
      if (parent) {
        const oldPriority = Number(parent.priority);
        await updateTopicSchedule(parent.id, { priority: Math.min(1, oldPriority + PARENT_BUMP) });
        undo.parentBump = { id: parent.id, oldPriority };
      }
    } catch (error) {
      console.warn("[review] parent priority bump failed after committed grade:", error);
    }
  }

  if (options.burySiblings && card.parent_id && card.state !== "new") {
    try {
      undo.buriedSiblingIds = await buryDueSiblings(card.parent_id, card.id, studyDayEnd(now));
    } catch {
      // Burying is a convenience; the grade stands without it.
    }
  }

  if (
    options.leechThreshold > 0 &&
    result.schedule.lapses >= options.leechThreshold &&
    card.queue_status === "normal"
  ) {
    try {
      await setCardQueueStatus(card.id, "suspended");
      undo.leechSuspended = true;
    } catch {
      // An unsuspended leech is graded like any other card.
    }
  }
  return { result, undo };
}

/**
 * Puts the card, its log, its leech status, its parent's priority and its
 * siblings back as before the grade, in one batch that applies whole or not
 * at all: a failed undo changes nothing and can be tried again.
 */
export async function undoGradeInSession(
  record: GradeUndoRecord,
  now: number = Date.now(),
): Promise<void> {
  const card = record.card;
  const statements: AtomicStatement[] = undoGradeStatements(card.id, card, record.logId, now);
  if (record.leechSuspended) {
    statements.push(...queueStatusStatements([card.id], card.queue_status as QueueStatus, now));
  }
  if (record.parentBump) {
    statements.push(
      topicScheduleStatement(
        record.parentBump.id,
        { priority: record.parentBump.oldPriority },
        now,
      ),
    );
  }
  statements.push(...queueStatusStatements(record.buriedSiblingIds, "normal", now));
  await runSerialized(() => runAtomicBatch(statements, { requireAtomic: true }));
}
