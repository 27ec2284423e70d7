// The player over a local <video> or <audio> element: its events become the
// player state, and its controls the player's backend. The playhead follows
// every animation frame while playing, so marks and the timeline see the
// time the learner sees. The live time is read from the element itself, and
// kept when the element is let go, so that a reader closing reads where
// playback stood even after the element was reset.

import { type RefObject, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { INITIAL_PLAYER_STATE, makePlayer, type Player, type PlayerState } from "./mediaPlayer";
import { clampRate, mediaDuration } from "./timeLocator";

export const LOCAL_LOAD_FAILED =
  "Couldn't load this file — it may have moved or its codec isn't supported by the webview.";

const SEEK_GIVE_UP_MS = 5000;

export function useLocalPlayer(
  media: RefObject<HTMLMediaElement | null>,
  src: string | null,
  /** The starting speed; null for none, undefined while it is not known yet. */
  startRate: number | null | undefined,
): { state: PlayerState; player: Player } {
  const [state, setState] = useState<PlayerState>(INITIAL_PLAYER_STATE);
  const latest = useRef(state);
  latest.current = state;
  const rate = useRef(startRate);
  rate.current = startRate;
  /** The element playing `src`, until it is let go; then the time it stood at. */
  const live = useRef<HTMLMediaElement | null>(null);
  const timeAtRelease = useRef(0);

  // Set up as the element is put in place, not after the next paint: the
  // medium starts loading as early as it can.
  // biome-ignore lint/correctness/useExhaustiveDependencies: a new address is a new medium; the element is read from the ref
  useLayoutEffect(() => {
    const el = media.current;
    setState(INITIAL_PLAYER_STATE);
    if (!el || !src) return;
    live.current = el;
    let frame = 0;
    const read = (patch: Partial<PlayerState> = {}) =>
      setState((s) => ({
        ...s,
        playing: !el.paused && !el.ended,
        currentTime: el.currentTime,
        duration: mediaDuration(el),
        rate: el.playbackRate,
        volume: el.volume,
        muted: el.muted,
        ...patch,
      }));
    const tick = () => {
      read();
      frame = el.paused ? 0 : requestAnimationFrame(tick);
    };
    const onMeta = () => {
      applyStartRate(el, rate.current);
      // Rendered at once: the reader's opening jump (a layout effect of the
      // ready state) then goes out inside this event, not a busy task later.
      flushSync(() => read({ ready: true, error: null }));
    };
    const onPlay = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(tick);
    };
    const onError = () => read({ ready: false, error: LOCAL_LOAD_FAILED, playing: false });
    const handlers: [string, () => void][] = [
      ["loadedmetadata", onMeta],
      ["durationchange", () => read()],
      ["timeupdate", () => read()],
      ["play", onPlay],
      ["pause", () => read()],
      ["ended", () => read()],
      ["seeked", () => read()],
      ["ratechange", () => read()],
      ["volumechange", () => read()],
      ["error", onError],
    ];
    for (const [name, fn] of handlers) el.addEventListener(name, fn);
    el.src = src;
    el.load();
    return () => {
      cancelAnimationFrame(frame);
      for (const [name, fn] of handlers) el.removeEventListener(name, fn);
      timeAtRelease.current = el.currentTime;
      live.current = null;
      el.pause();
      el.removeAttribute("src");
      el.load();
    };
  }, [src]);

  // A starting speed read after the medium was ready still applies.
  useEffect(() => {
    const el = live.current;
    if (el && el.readyState >= 1) applyStartRate(el, startRate);
  }, [startRate]);

  const player = useMemo(
    () =>
      makePlayer(
        {
          play: () => {
            media.current?.play().catch(() => undefined);
          },
          pause: () => media.current?.pause(),
          seek: (time) =>
            new Promise<void>((resolve) => {
              const el = media.current;
              if (!el) return resolve();
              const done = () => {
                clearTimeout(timer);
                el.removeEventListener("seeked", done);
                resolve();
              };
              const timer = setTimeout(done, SEEK_GIVE_UP_MS);
              el.addEventListener("seeked", done);
              el.currentTime = time;
            }),
          setRate: (r) => {
            if (media.current) media.current.playbackRate = r;
          },
          setVolume: (volume, muted) => {
            const el = media.current;
            if (!el) return;
            el.volume = volume;
            el.muted = muted;
          },
          time: () => live.current?.currentTime ?? timeAtRelease.current,
        },
        () => latest.current,
      ),
    [media],
  );
  return { state, player };
}

function applyStartRate(el: HTMLMediaElement, rate: number | null | undefined): void {
  if (typeof rate !== "number") return;
  el.playbackRate = clampRate(rate);
  el.defaultPlaybackRate = el.playbackRate;
}
