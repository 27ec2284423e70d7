// The pomodoro focus timer of a study plan: counts down focus time spent in
// the foreground, then offers a break, a long one on every n-th break.

import type { PomodoroConfig } from "../decks/studyPlans";

const MINUTE_MS = 60_000;

export class FocusTimer {
  private usedMs = 0;
  private runningSince: number | null;
  private breaksTaken = 0;

  constructor(
    private readonly config: PomodoroConfig,
    now: number,
  ) {
    this.runningSince = now;
  }

  private get focusMs(): number {
    return Math.max(1, this.config.focusMin) * MINUTE_MS;
  }

  /** Time in the background does not count. */
  pause(now: number): void {
    if (this.runningSince === null) return;
    this.usedMs += Math.max(0, now - this.runningSince);
    this.runningSince = null;
  }

  resume(now: number): void {
    if (this.runningSince === null) this.runningSince = now;
  }

  remainingMs(now: number): number {
    const running = this.runningSince === null ? 0 : Math.max(0, now - this.runningSince);
    return Math.max(0, this.focusMs - this.usedMs - running);
  }

  breakDue(now: number): boolean {
    return this.remainingMs(now) === 0;
  }

  /** Starts a break: its length, long on every `longBreakEvery`-th break (4 when unset). */
  startBreak(now: number): { long: boolean; minutes: number } {
    this.pause(now);
    this.breaksTaken++;
    const every = this.config.longBreakEvery > 0 ? this.config.longBreakEvery : 4;
    const long = this.breaksTaken % every === 0;
    const minutes = Math.max(1, long ? this.config.longBreakMin : this.config.breakMin);
    return { long, minutes };
  }

  /** "Start next block": a fresh focus period from now. */
  restart(now: number): void {
    this.usedMs = 0;
    this.runningSince = now;
  }
}
