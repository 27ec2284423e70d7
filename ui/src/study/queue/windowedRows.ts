// The rows of a windowed list: a sparse set of loaded rows of a list of
// `total`, loaded in windows of 100 through a loader. A window loads once at
// a time; results of an older generation (before a reset) are dropped; at
// most 1,000 rows stay loaded, the farthest from the visible middle going
// first. Plain state, drawn by WindowedList.

export const WINDOW_SIZE = 100;
export const MAX_LOADED_ROWS = 1000;
export const RECONCILE_JUMP = 1000;

export type WindowLoader<T> = (start: number, count: number) => Promise<T[]>;

export class WindowedRows<T> {
  private rows = new Map<number, T>();
  private inFlight = new Set<number>();
  private middle = 0;
  generation = 0;
  total = 0;

  constructor(
    private readonly keyOf: (row: T) => string,
    private readonly onChange: () => void,
  ) {}

  row(index: number): T | undefined {
    return this.rows.get(index);
  }

  get loadedCount(): number {
    return this.rows.size;
  }

  /** Forgets every row (a new generation); the caller sets the new total. */
  clear(total = this.total): void {
    this.generation++;
    this.rows.clear();
    this.inFlight.clear();
    this.total = total;
    this.onChange();
  }

  private windowComplete(start: number): boolean {
    const end = Math.min(this.total, start + WINDOW_SIZE);
    for (let i = start; i < end; i++) if (!this.rows.has(i)) return false;
    return true;
  }

  /** Loads the windows that cover first..last (visible rows plus overscan). */
  ensure(first: number, last: number, loader: WindowLoader<T>): void {
    if (this.total <= 0) return;
    const from = Math.max(0, Math.floor(first / WINDOW_SIZE) * WINDOW_SIZE);
    const to = Math.min(this.total - 1, last);
    for (let start = from; start <= to; start += WINDOW_SIZE) {
      if (this.inFlight.has(start) || this.windowComplete(start)) continue;
      this.load(start, loader);
    }
    this.middle = (first + last) / 2;
    this.trim();
  }

  private load(start: number, loader: WindowLoader<T>): void {
    const generation = this.generation;
    const count = Math.min(WINDOW_SIZE, this.total - start);
    this.inFlight.add(start);
    loader(start, count).then(
      (rows) => {
        if (generation !== this.generation) return;
        this.inFlight.delete(start);
        rows.forEach((row, k) => {
          if (start + k < this.total) this.rows.set(start + k, row);
        });
        this.trim();
        this.onChange();
      },
      (error: unknown) => {
        // A failed window is tried again on the next scroll.
        if (generation === this.generation) this.inFlight.delete(start);
        console.warn("[queue] a list window failed to load", error);
      },
    );
  }

  /** Drops the rows farthest from the middle while more than the limit are loaded. */
  private trim(): void {
    if (this.rows.size <= MAX_LOADED_ROWS) return;
    const middle = this.middle;
    const byDistance = [...this.rows.keys()].sort(
      (a, b) => Math.abs(b - middle) - Math.abs(a - middle),
    );
    for (const index of byDistance.slice(0, this.rows.size - MAX_LOADED_ROWS)) {
      this.rows.delete(index);
    }
  }

  indexOfKey(key: string): number {
    for (const [index, row] of this.rows) if (this.keyOf(row) === key) return index;
    return -1;
  }

  /** Replaces a loaded row, found by key. */
  patch(key: string, change: (row: T) => T): void {
    const index = this.indexOfKey(key);
    if (index < 0) return;
    this.rows.set(index, change(this.rows.get(index) as T));
    this.onChange();
  }

  /** Removes a loaded row; later loaded rows move up by one. Returns its index or -1. */
  remove(key: string): number {
    const index = this.indexOfKey(key);
    if (index < 0) return -1;
    const moved = new Map<number, T>();
    for (const [i, row] of this.rows) {
      if (i < index) moved.set(i, row);
      else if (i > index) moved.set(i - 1, row);
    }
    this.rows = moved;
    this.total = Math.max(0, this.total - 1);
    this.onChange();
    return index;
  }
}

/**
 * Keyset paging over windows: remembers the cursor at each window start it
 * reached, and loads a window from the nearest earlier remembered cursor,
 * skipping the rows between.
 */
export class KeysetPager<T, C> {
  private cursors = new Map<number, C | undefined>([[0, undefined]]);

  constructor(
    private readonly page: (
      cursor: C | undefined,
      skip: number,
      limit: number,
    ) => Promise<{ rows: T[]; next: C | undefined }>,
  ) {}

  readonly load: WindowLoader<T> = async (start, count) => {
    let from = 0;
    for (const s of this.cursors.keys()) if (s <= start && s > from) from = s;
    const page = await this.page(this.cursors.get(from), start - from, count);
    if (page.next !== undefined && page.rows.length === count) {
      this.cursors.set(start + count, page.next);
    }
    return page.rows;
  };

  /** After a row at `index` was removed, cursors past it now start one row earlier. */
  shiftAfter(index: number): void {
    const shifted = new Map<number, C | undefined>();
    for (const [s, c] of this.cursors) shifted.set(s > index ? s - 1 : s, c);
    this.cursors = shifted;
  }
}
