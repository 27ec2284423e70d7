// The reading place of a time-based source, kept in its root topic's
// locator: the last playback position (saved whenever playback has moved 5 s
// or more from the last save, and when the reader closes or the root changes)
// and the endpoint the learner sets. Nothing is saved before `armed`: until
// the medium is ready and its opening jump has landed, the player's time says
// nothing about where the learner is (a first tick at 0 s, or a file that
// failed to load, would otherwise overwrite the resume point).
//
// Saves of one root are written one after another in the order they were
// made, also across readers (a reader closing while the next one of the same
// source already saves): the last place saved is the one that stays.

import { useCallback, useEffect, useRef, useState } from "react";
import { updateTopicLocator } from "../../storage/locatorIndex";
import type { ReaderTopic } from "../frame/readerTypes";
import { roundSeconds } from "../locators/rootLocator";
import { rootEndpoint, rootResumePosition, shouldAutoSave } from "./timeLocator";

/** Saves in flight at once are few; older ones that never came back are forgotten. */
const OWN_WRITES_KEPT = 16;

/** The tail of each root's chain of position writes, while one is pending. */
const rootWrites = new Map<string, Promise<void>>();

/** Runs `write` after every earlier position write of the same root has ended. */
function chainRootWrite(rootId: string, write: () => Promise<void>): Promise<void> {
  const run = (rootWrites.get(rootId) ?? Promise.resolve()).then(write);
  const tail = run.catch((error: unknown) =>
    console.warn("[reading] the playback position could not be saved", error),
  );
  rootWrites.set(rootId, tail);
  void tail.then(() => {
    if (rootWrites.get(rootId) === tail) rootWrites.delete(rootId);
  });
  return run;
}

export interface TimeRootPositionOptions {
  autoPersistRootPosition: boolean;
  createLocator: (time: number, endpoint: number | null) => string;
  currentTime: number;
  rootTopic: ReaderTopic | null;
  /** True once the medium is ready and the opening jump has landed. */
  armed: boolean;
  onTopicUpdated: (patch: { id: string; locator: string }) => void;
  /**
   * The live playback time, read when the reader closes: the rendered
   * `currentTime` can lag behind a seek or pause that the player has already
   * taken, and the place at close is the one that must stay.
   */
  readTime?: () => number;
}

export interface TimeRootPosition {
  endpointTime: number | null;
  getEndpoint: () => number | null;
  /** The stored resume time (endpoint, else position), or null. */
  resumeTime: () => number | null;
  markPositionSaved: (time: number) => void;
  persistRootPosition: (
    time: number,
    updateEndpointState?: boolean,
    endpoint?: number,
  ) => Promise<void>;
}

export function useTimeRootPosition(options: TimeRootPositionOptions): TimeRootPosition {
  const { rootTopic, currentTime, autoPersistRootPosition, armed } = options;
  const stored = rootTopic?.locator ?? null;
  const [endpointTime, setEndpointTime] = useState<number | null>(() => rootEndpoint(stored));
  const endpoint = useRef<number | null>(endpointTime);
  const lastSaved = useRef<number | null>(rootResumePosition(stored));
  const resume = useRef<number | null>(rootResumePosition(stored));
  const latest = useRef({ ...options });
  latest.current = { ...options };
  /** Locators this hook wrote that have not come back yet, oldest first. */
  const ownWrites = useRef<string[]>([]);

  // The stored place is read again whenever the root or its locator changes,
  // except when the change is one of this hook's own saves coming back:
  // taking the resume time (the endpoint) as the last save then would make
  // every later tick look 5 s away and save again, and an earlier save that
  // lands after "Set" would drop the endpoint just set.
  useEffect(() => {
    const own = stored === null ? -1 : ownWrites.current.indexOf(stored);
    if (own >= 0) {
      ownWrites.current.splice(0, own + 1);
      return;
    }
    ownWrites.current = [];
    const e = rootEndpoint(stored);
    endpoint.current = e;
    setEndpointTime(e);
    resume.current = rootResumePosition(stored);
    lastSaved.current = resume.current;
  }, [stored]);

  const persistRootPosition = useCallback(
    (time: number, updateEndpointState = true, newEndpoint?: number): Promise<void> => {
      const { rootTopic: root, armed: ok, createLocator, onTopicUpdated } = latest.current;
      if (!root || !ok || !Number.isFinite(time)) return Promise.resolve();
      const t = roundSeconds(Math.max(0, time));
      if (newEndpoint !== undefined) {
        endpoint.current = roundSeconds(newEndpoint);
        if (updateEndpointState) setEndpointTime(endpoint.current);
      }
      const locator = createLocator(t, endpoint.current);
      lastSaved.current = t;
      // What "Go" seeks to follows the save at once: its own write coming
      // back is not read again (above).
      resume.current = endpoint.current ?? t;
      ownWrites.current.push(locator);
      if (ownWrites.current.length > OWN_WRITES_KEPT) ownWrites.current.shift();
      return chainRootWrite(root.id, async () => {
        await updateTopicLocator(root.id, locator);
        onTopicUpdated({ id: root.id, locator });
      });
    },
    [],
  );

  // Automatic saves once playback is 5 s or more from the last save, either way.
  useEffect(() => {
    if (!autoPersistRootPosition || !armed || !rootTopic) return;
    if (shouldAutoSave(currentTime, lastSaved.current)) void persistRootPosition(currentTime);
  }, [currentTime, autoPersistRootPosition, armed, rootTopic, persistRootPosition]);

  // Closing the reader, or another root, saves where playback stands.
  const rootId = rootTopic?.id ?? null;
  useEffect(() => {
    if (!rootId) return;
    return () => {
      const now = latest.current;
      if (now.autoPersistRootPosition && now.armed && now.rootTopic?.id === rootId) {
        void persistRootPosition(now.readTime?.() ?? now.currentTime);
      }
    };
  }, [rootId, persistRootPosition]);

  return {
    endpointTime,
    getEndpoint: useCallback(() => endpoint.current, []),
    resumeTime: useCallback(() => resume.current, []),
    markPositionSaved: useCallback((time: number) => {
      lastSaved.current = time;
    }, []),
    persistRootPosition,
  };
}
