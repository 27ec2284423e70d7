// Playback times as the readers show and accept them: "m:ss" or "h:mm:ss".

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Whole seconds as "m:ss", or "h:mm:ss" from one hour; negative or non-finite counts as 0. */
export function formatClock(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}

/** Like `formatClock` to the hundredth of a second: "1:05.5", "0:07.25". */
export function formatPreciseClock(seconds: number): string {
  const cents = Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds * 100) : 0;
  const base = formatClock(Math.floor(cents / 100));
  const fraction = cents % 100;
  return fraction === 0 ? base : `${base}.${pad2(fraction).replace(/0$/, "")}`;
}

const PLAIN_NUMBER = /^(?:\d+(?:\.\d*)?|\.\d+)$/;
const DIGITS = /^\d+$/;

/**
 * Seconds from "75", "1:05" or "1:05:30"; null for anything else. Seconds
 * must be below 60, and so must minutes when hours are given.
 */
export function parseClock(text: string): number | null {
  const trimmed = text.trim();
  if (PLAIN_NUMBER.test(trimmed)) return Number(trimmed);
  const parts = trimmed.split(":");
  if (parts.length < 2 || parts.length > 3) return null;
  const secondsText = parts.pop() as string;
  if (!PLAIN_NUMBER.test(secondsText) || !parts.every((p) => DIGITS.test(p))) return null;
  const seconds = Number(secondsText);
  if (seconds >= 60) return null;
  const [first, second] = parts.map(Number) as [number, number | undefined];
  if (second === undefined) return first * 60 + seconds;
  if (second >= 60) return null;
  return first * 3600 + second * 60 + seconds;
}
