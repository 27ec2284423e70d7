// The player over the stream player's frame: our own document, served under
// its own origin in a sandboxed frame, which alone loads the provider's
// player. Reader and frame talk by messages tagged __qvPlayer; the reader
// takes a message only from its own frame's window on the player origin and
// posts only to that origin.

import { type RefObject, useEffect, useMemo, useRef, useState } from "react";
import { INITIAL_PLAYER_STATE, makePlayer, type Player, type PlayerState } from "./mediaPlayer";
import { PLAYER_ORIGIN } from "./playerFrame";
import type { StreamRef } from "./videoLinks";

const TAG = "__qvPlayer";

export type PlayerMessage =
  | { type: "ready"; duration: number }
  | { type: "error"; message: string }
  | {
      type: "state";
      time: number;
      duration: number;
      playing: boolean;
      rate: number;
      volume: number;
      muted: boolean;
    };

/** A seek has landed once the player reports a time this close to it, or after the wait. */
const SEEK_LANDED_SECONDS = 1.5;
const SEEK_WAIT_MS = 4000;

const num = (v: unknown, fallback = 0) =>
  typeof v === "number" && Number.isFinite(v) ? v : fallback;

/** A frame message as the reader accepts it, or null. */
export function parsePlayerMessage(data: unknown): PlayerMessage | null {
  if (!data || typeof data !== "object" || Array.isArray(data)) return null;
  const m = data as Record<string, unknown>;
  if (m[TAG] !== 1) return null;
  switch (m.type) {
    case "ready":
      return { type: "ready", duration: num(m.duration) };
    case "error":
      return typeof m.message === "string" ? { type: "error", message: m.message } : null;
    case "state":
      return {
        type: "state",
        time: num(m.time),
        duration: num(m.duration),
        playing: m.playing === true,
        rate: num(m.rate, 1),
        volume: num(m.volume, 1),
        muted: m.muted === true,
      };
    default:
      return null;
  }
}

export function useStreamPlayer(
  frame: RefObject<HTMLIFrameElement | null>,
  ref: StreamRef | null,
  /** The starting speed; null for none, undefined while it is not known yet. */
  startRate: number | null | undefined,
): { state: PlayerState; player: Player } {
  const [state, setState] = useState<PlayerState>(INITIAL_PLAYER_STATE);
  const latest = useRef(state);
  latest.current = state;
  const rate = useRef(startRate);
  rate.current = startRate;
  const key = ref ? `${ref.provider}:${ref.videoId}` : "";
  // While a seek is on its way the player still reports the old time; the
  // reader sees the target instead, so nothing saves a place never reached.
  const seeking = useRef<{ time: number; done: () => void } | null>(null);
  /** The time as last reported or sought, ahead of the next render. */
  const liveTime = useRef(0);

  const post = useMemo(
    () => (message: Record<string, unknown>) => {
      try {
        frame.current?.contentWindow?.postMessage({ [TAG]: 1, ...message }, PLAYER_ORIGIN);
      } catch {
        // the frame is gone
      }
    },
    [frame],
  );

  // biome-ignore lint/correctness/useExhaustiveDependencies: a new video is a new player
  useEffect(() => {
    setState(INITIAL_PLAYER_STATE);
    liveTime.current = 0;
    if (!key) return;
    const onMessage = (event: MessageEvent) => {
      const own = frame.current?.contentWindow;
      if (!own || event.source !== own || event.origin !== PLAYER_ORIGIN) return;
      const message = parsePlayerMessage(event.data);
      if (!message) return;
      if (message.type === "error") {
        setState((s) => ({ ...s, error: message.message, ready: false, playing: false }));
      } else if (message.type === "ready") {
        if (typeof rate.current === "number") post({ type: "rate", rate: rate.current });
        setState((s) => ({ ...s, ready: true, error: null, duration: message.duration }));
      } else {
        const pending = seeking.current;
        if (pending && Math.abs(message.time - pending.time) <= SEEK_LANDED_SECONDS) pending.done();
        const time = seeking.current ? seeking.current.time : message.time;
        liveTime.current = time;
        setState((s) => ({
          ...s,
          currentTime: time,
          duration: message.duration || s.duration,
          playing: message.playing,
          rate: message.rate,
          volume: message.volume,
          muted: message.muted,
        }));
      }
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [key]);

  // A starting speed read after the player was ready still applies.
  useEffect(() => {
    if (latest.current.ready && typeof startRate === "number")
      post({ type: "rate", rate: startRate });
  }, [startRate, post]);

  const player = useMemo(
    () =>
      makePlayer(
        {
          play: () => post({ type: "play" }),
          pause: () => post({ type: "pause" }),
          seek: (time) =>
            new Promise<void>((resolve) => {
              seeking.current?.done();
              const timer = setTimeout(() => entry.done(), SEEK_WAIT_MS);
              const entry = {
                time,
                done: () => {
                  clearTimeout(timer);
                  if (seeking.current === entry) seeking.current = null;
                  resolve();
                },
              };
              seeking.current = entry;
              post({ type: "seek", time });
              liveTime.current = time;
              setState((s) => ({ ...s, currentTime: time }));
            }),
          setRate: (r) => {
            post({ type: "rate", rate: r });
            setState((s) => ({ ...s, rate: r }));
          },
          setVolume: (volume, muted) => post({ type: "volume", volume, muted }),
          time: () => liveTime.current,
        },
        () => latest.current,
      ),
    [post],
  );
  return { state, player };
}
