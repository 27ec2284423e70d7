// Ordering of the Queue area's writes per topic. Priority writes of one topic
// run one after another and only the latest one's outcome is reported; text
// saves go through a save queue per topic in which a newer save supersedes an
// older one, and failed saves are kept as drafts until retried.

export type ChainOutcome = { latest: false } | { latest: true; error: unknown | null };

/** Writes chained per key; each result says whether it was still the latest write of its key. */
export class LatestWriteChain {
  private tails = new Map<string, Promise<unknown>>();
  private serial = new Map<string, number>();

  run(key: string, write: () => Promise<unknown>): Promise<ChainOutcome> {
    const mine = (this.serial.get(key) ?? 0) + 1;
    this.serial.set(key, mine);
    const previous = this.tails.get(key) ?? Promise.resolve();
    const result = previous.then(write).then(
      () => null,
      (error: unknown) => error ?? new Error("write failed"),
    );
    this.tails.set(key, result);
    return result.then((error) => {
      if (this.tails.get(key) === result) this.tails.delete(key);
      return this.serial.get(key) === mine ? { latest: true, error } : { latest: false };
    });
  }
}

export interface TopicTextDraft {
  title: string;
  content: string;
}

/**
 * Saves of topic texts: one pending save per topic at a time; a save queued
 * while one runs replaces any save still waiting. A failed save stays as the
 * topic's draft (unless a newer one superseded it) until retried.
 */
export class TopicSaveQueue {
  private running = new Map<string, Promise<void>>();
  private waiting = new Map<string, TopicTextDraft>();
  private version = new Map<string, number>();
  readonly failed = new Map<string, TopicTextDraft>();

  constructor(
    private readonly save: (id: string, draft: TopicTextDraft) => Promise<void>,
    private readonly onChange: () => void = () => undefined,
  ) {}

  queue(id: string, draft: TopicTextDraft): Promise<void> {
    this.version.set(id, (this.version.get(id) ?? 0) + 1);
    this.failed.delete(id);
    this.waiting.set(id, draft);
    return this.pump(id);
  }

  private pump(id: string): Promise<void> {
    const current = this.running.get(id);
    if (current) return current.then(() => this.pump(id));
    const draft = this.waiting.get(id);
    if (!draft) return Promise.resolve();
    this.waiting.delete(id);
    const version = this.version.get(id);
    const run = this.save(id, draft).then(
      () => undefined,
      (error: unknown) => {
        console.warn("[queue] topic save failed", error);
        if (this.version.get(id) === version) this.failed.set(id, draft);
      },
    );
    const tracked = run.then(() => {
      this.running.delete(id);
      this.onChange();
    });
    this.running.set(id, tracked);
    return tracked.then(() => this.pump(id));
  }

  /** Waits for the topic's pending saves; the draft to show instead of the stored text, if any. */
  async settled(id: string): Promise<TopicTextDraft | null> {
    await this.pump(id);
    return this.failed.get(id) ?? null;
  }

  async retryAll(): Promise<void> {
    const drafts = [...this.failed];
    await Promise.all(drafts.map(([id, draft]) => this.queue(id, draft)));
  }
}
