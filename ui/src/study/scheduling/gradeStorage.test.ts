import { dbExecute, dbSelect } from "../../storage/connection";
import { getItem, type ItemRow } from "../../storage/repositories/items";
import { getTopic } from "../../storage/repositories/topics";
import { useHarness } from "../../test/harness";
import { gradeInSession, undoGradeInSession } from "../session/gradeFlow";
import { addCards, addTopic, resetCollection } from "../testing/collection";
import { configureFsrsScheduler, gradeCard } from "./cardScheduler";
import {
  buryDueSiblings,
  commitGrade,
  countCardsGradedToday,
  countNewCardsGradedToday,
  getReviewLogEntry,
  restoreBuriedCards,
  setCardQueueStatus,
  unburyCards,
  undoGrade,
} from "./gradeStorage";
import { studyDayStart } from "./studyDay";

useHarness();

const DAY = 86_400_000;
beforeAll(() => configureFsrsScheduler({ enable_fuzz: false }));
beforeEach(resetCollection);

const cardRow = (id: string) => dbSelect("SELECT * FROM items WHERE id = $1", [id]);
const logRows = () => dbSelect("SELECT * FROM review_log ORDER BY id");

async function gradable(id: string): Promise<ItemRow> {
  const row = await getItem(id);
  if (!row) throw new Error(`no card ${id}`);
  return row;
}

describe("grade and undo", () => {
  it("stores the schedule and its log row together, and the undo leaves both as before", async () => {
    const now = Date.now();
    await addCards(
      {
        id: "c",
        state: "review",
        due: now - DAY,
        stability: 9,
        difficulty: 4,
        reps: 3,
        last_review: now - 10 * DAY,
      },
      { id: "other", state: "review", due: now - DAY },
    );
    await dbExecute(
      "INSERT INTO review_log(id, item_id, rating, state, review) VALUES('old', 'c', 3, 'review', 1)",
    );
    const before = await cardRow("c");
    const logsBefore = await logRows();

    const card = await gradable("c");
    const result = gradeCard(card, 1, now, 2500);
    const logId = await commitGrade("c", result.schedule, result.log);

    const after = (await cardRow("c"))[0] as Record<string, unknown>;
    expect(after).toMatchObject({
      due: result.schedule.due,
      state: "relearning",
      lapses: result.schedule.lapses,
      last_review: now,
    });
    expect(await getReviewLogEntry(logId)).toMatchObject({
      item_id: "c",
      rating: 1,
      state: "review",
      review: now,
      duration: 2500,
      elapsed_days: result.log.elapsed_days,
      predicted_recall: result.log.predicted_recall,
    });
    expect(await logRows()).toHaveLength(2);

    await undoGrade("c", card, logId);
    const restored = await cardRow("c");
    // Everything but the modification time is exactly as before.
    expect(restored.map(({ modified: _m, ...rest }) => rest)).toEqual(
      before.map(({ modified: _m, ...rest }) => rest),
    );
    expect(await logRows()).toEqual(logsBefore);
    expect(await getReviewLogEntry(logId)).toBeNull();
  });

  it("writes nothing when the card is gone or the log names another card", async () => {
    await addCards({ id: "c", state: "new" });
    const result = gradeCard(await gradable("c"), 3);
    await dbExecute("DELETE FROM items WHERE id = 'c'");
    await expect(commitGrade("c", result.schedule, result.log)).rejects.toMatch(
      /^atomic-sql: statement 0: required row was not found/,
    );
    await expect(commitGrade("x", result.schedule, result.log)).rejects.toThrow(
      "review log item does not match scheduled item",
    );
    expect(await logRows()).toEqual([]);
  });

  it("refuses an undo whose log row is missing, leaving the card as graded", async () => {
    await addCards({ id: "c", state: "new" });
    const card = await gradable("c");
    const result = gradeCard(card, 3);
    const logId = await commitGrade("c", result.schedule, result.log);
    await dbExecute("DELETE FROM review_log WHERE id = $1", [logId]);
    await expect(undoGrade("c", card, logId)).rejects.toMatch(/^atomic-sql: statement 1/);
    expect((await cardRow("c"))[0]).toMatchObject({ state: result.schedule.state, reps: 1 });
  });

  it("counts today's grades from the study-day start", async () => {
    const now = Date.now();
    await addCards({ id: "a", state: "new" }, { id: "b", state: "review" });
    for (const [id, state, review] of [
      ["1", "new", now],
      ["2", "review", now],
      ["3", "new", studyDayStart(now) - 1],
    ]) {
      await dbExecute(
        "INSERT INTO review_log(id, item_id, rating, state, review) VALUES($1, 'a', 3, $2, $3)",
        [id, state, review],
      );
    }
    expect([await countCardsGradedToday(now), await countNewCardsGradedToday(now)]).toEqual([2, 1]);
  });
});

describe("burying and queue status", () => {
  it("buries due review-state siblings only, and brings them back", async () => {
    const now = Date.now();
    await addCards(
      { id: "graded", parent_id: "p", state: "review", due: now },
      { id: "sib", parent_id: "p", state: "review", due: now },
      { id: "sib-later", parent_id: "p", state: "review", due: now + 3 * DAY },
      { id: "sib-new", parent_id: "p", state: "new", due: now },
      { id: "sib-learning", parent_id: "p", state: "learning", due: now },
      { id: "elsewhere", parent_id: "q", state: "review", due: now },
    );
    expect(await buryDueSiblings("p", "graded", now + DAY)).toEqual(["sib"]);
    expect(await buryDueSiblings("q", "elsewhere", now + DAY)).toEqual([]);
    await restoreBuriedCards(["sib"]);
    expect((await getItem("sib"))?.queue_status).toBe("normal");
  });

  it("unburies only cards buried before a given time", async () => {
    await addCards({ id: "old", state: "review" }, { id: "fresh", state: "review" });
    await setCardQueueStatus("old", "buried");
    await dbExecute("UPDATE items SET modified = 5 WHERE id = 'old'");
    await setCardQueueStatus("fresh", "buried");
    expect(await unburyCards(1000)).toBe(1);
    expect((await getItem("old"))?.queue_status).toBe("normal");
    expect((await getItem("fresh"))?.queue_status).toBe("buried");
    expect(await unburyCards()).toBe(1);
    expect(await unburyCards()).toBe(0);
  });
});

describe("a grade in the session and its undo", () => {
  it("suspends a leech, bumps the parent, buries siblings, and the undo restores all of it", async () => {
    const now = Date.now();
    await addTopic({ id: "parent", priority: 0.5 });
    await addCards(
      {
        id: "leech",
        parent_id: "parent",
        state: "review",
        due: now - DAY,
        stability: 3,
        difficulty: 6,
        lapses: 7,
        reps: 20,
        last_review: now - 4 * DAY,
      },
      { id: "sib", parent_id: "parent", state: "review", due: now },
      { id: "sib-tomorrow", parent_id: "parent", state: "review", due: now + 3 * DAY },
    );
    const before = await dbSelect("SELECT * FROM items ORDER BY id");
    const card = await gradable("leech");
    const { result, undo } = await gradeInSession(
      card,
      1,
      { burySiblings: true, leechThreshold: 8 },
      now,
      now - 5000,
    );
    expect(result.schedule.lapses).toBe(8);
    expect(result.log.duration).toBe(5000);
    expect(undo).toMatchObject({
      leechSuspended: true,
      parentBump: { id: "parent", oldPriority: 0.5 },
      buriedSiblingIds: ["sib"],
    });
    expect((await getItem("leech"))?.queue_status).toBe("suspended");
    expect((await getTopic("parent"))?.priority).toBeCloseTo(0.65, 10);
    expect((await getItem("sib"))?.queue_status).toBe("buried");

    await undoGradeInSession(undo);
    const after = await dbSelect("SELECT * FROM items ORDER BY id");
    expect(after.map(({ modified: _m, ...rest }) => rest)).toEqual(
      before.map(({ modified: _m, ...rest }) => rest),
    );
    expect(await logRows()).toEqual([]);
    expect((await getTopic("parent"))?.priority).toBe(0.5);
  });

  it("leaves a new card's siblings and a low-lapse parent alone", async () => {
    await addTopic({ id: "parent", priority: 0.5 });
    await addCards(
      { id: "fresh", parent_id: "parent", state: "new" },
      { id: "sib", parent_id: "parent", state: "review" },
    );
    const { undo } = await gradeInSession(await gradable("fresh"), 1, {
      burySiblings: true,
      leechThreshold: 8,
    });
    expect(undo).toMatchObject({ leechSuspended: false, parentBump: null, buriedSiblingIds: [] });
    expect((await getTopic("parent"))?.priority).toBe(0.5);
  });
});
