// The due total on the Study tab: refreshed at most every 15 s unless
// forced, and never overwritten by a slow answer once a newer refresh or a
// `quorvale:due-total` event has arrived.

export const dueTotalEvent = "quorvale:due-total";
const minIntervalMs = 15000;

export class DueTotalTracker {
  private lastAt = Number.NEGATIVE_INFINITY;
  private sequence = 0;

  constructor(
    private readonly count: () => Promise<number>,
    private readonly show: (total: number) => void,
    private readonly now: () => number = Date.now,
  ) {}

  async refresh(force = false): Promise<void> {
    if (!force && this.now() - this.lastAt < minIntervalMs) return;
    this.lastAt = this.now();
    const mine = ++this.sequence;
    try {
      const total = await this.count();
      if (mine === this.sequence) this.show(total);
    } catch {
      // The badge keeps its last number.
    }
  }

  /** A total announced by the Study page: shown at once, and newer than any running refresh. */
  announced(total: unknown): void {
    if (typeof total !== "number") return;
    this.lastAt = this.now();
    this.sequence += 1;
    this.show(Math.max(0, total));
  }
}
