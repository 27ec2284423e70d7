// One player interface over the three media of the time-based readers: a
// local <video> or <audio> element, or the stream player's frame. The reader
// drives a `Player` and renders its `PlayerState`; the adapters live in
// useLocalPlayer and useStreamPlayer.

import { clampRate, clampTime, RATE_STEP } from "./timeLocator";

export interface PlayerState {
  playing: boolean;
  currentTime: number;
  duration: number;
  rate: number;
  volume: number;
  muted: boolean;
  ready: boolean;
  error: string | null;
}

export const INITIAL_PLAYER_STATE: PlayerState = {
  playing: false,
  currentTime: 0,
  duration: 0,
  rate: 1,
  volume: 1,
  muted: false,
  ready: false,
  error: null,
};

/** What an adapter must do; the shared rules (clamps, steps) are added by `makePlayer`. */
export interface PlayerBackend {
  play(): void;
  pause(): void;
  /** Moves to `time` (already clamped); resolves once the medium is there. */
  seek(time: number): Promise<void>;
  setRate(rate: number): void;
  setVolume(volume: number, muted: boolean): void;
  /** The live playback time (state may lag a frame behind). */
  time(): number;
}

export interface Player {
  play(): void;
  pause(): void;
  toggle(): void;
  seek(time: number): Promise<void>;
  seekBy(seconds: number): Promise<void>;
  setRate(rate: number): void;
  changeRate(steps: number): void;
  setVolume(volume: number): void;
  toggleMute(): void;
  currentTime(): number;
}

export function makePlayer(backend: PlayerBackend, state: () => PlayerState): Player {
  const player: Player = {
    play: () => backend.play(),
    pause: () => backend.pause(),
    toggle: () => (state().playing ? backend.pause() : backend.play()),
    seek: (time) => backend.seek(clampTime(time, state().duration)),
    seekBy: (seconds) => player.seek(backend.time() + seconds),
    setRate: (rate) => backend.setRate(clampRate(rate)),
    changeRate: (steps) => backend.setRate(clampRate(state().rate + steps * RATE_STEP)),
    setVolume: (volume) => {
      const v = Math.min(1, Math.max(0, volume));
      backend.setVolume(v, v > 0 ? false : state().muted);
    },
    toggleMute: () => backend.setVolume(state().volume, !state().muted),
    currentTime: () => backend.time(),
  };
  return player;
}
