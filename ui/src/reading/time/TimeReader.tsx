// The shared body of the video, audio and stream readers: the player (a
// local element or the stream frame), the timeline with the source's
// extracts, the toolbar, range extracts (e, or i and o), cards at this
// moment (c), the reading endpoint (m, g) and the saved playback position.

import {
  type ReactNode,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { CardEditor } from "../../capture/editor/CardEditor";
import { isCardEditorOpen } from "../../capture/editor/cardEditorOpen";
import { mediaAssetUrl, mediaAssetUrlSync } from "../../media/mediaStore";
import { convertFileSrc, failureText } from "../../platform";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import { getAction, keybindingsChangedEvent, keyComboFromEvent } from "../../shell/keybindings";
import { deleteTopic } from "../../storage/cascadeDelete";
import { updateTopicLocator } from "../../storage/locatorIndex";
import { insertTopic } from "../../storage/repositories/topics";
import { getSetting } from "../../storage/settings";
import { useSemanticCommands } from "../../stream_deck/useSemanticCommands";
import { formatClock, parseClock } from "../frame/clock";
import { extractLabel } from "../frame/extractLabel";
import { runExclusive } from "../frame/mutationGuard";
import { parentOf, preflightAllows } from "../frame/preflight";
import {
  registerAudioReaderActions,
  registerStreamReaderActions,
  registerVideoReaderActions,
} from "../frame/readerKeys";
import type { ReaderProps, ReaderTopic } from "../frame/readerTypes";
import { roundSeconds } from "../locators/rootLocator";
import type { Player, PlayerState } from "./mediaPlayer";
import { STREAM_FRAME_ALLOW, STREAM_FRAME_SANDBOX, streamPlayerUrl } from "./playerFrame";
import { TimeTimeline } from "./TimeTimeline";
import {
  clampTime,
  closeRange,
  defaultRateSetting,
  parseTimeRange,
  rangeLocator,
  rootLocatorAt,
  rootResumePosition,
  type TimeMedium,
  withTimeRange,
} from "./timeLocator";
import { LOCAL_LOAD_FAILED, useLocalPlayer } from "./useLocalPlayer";
import { useStreamPlayer } from "./useStreamPlayer";
import { useTimeRootPosition } from "./useTimeRootPosition";
import { parseStreamMeta } from "./videoLinks";
import "./timeReader.css";

export type TimeKind = "video" | "audio" | "stream";

/** Per-medium names: key prefix, action ids, seek step, texts. */
const KINDS = {
  video: {
    context: "reader.video",
    register: registerVideoReaderActions,
    step: 5,
    back: "video.back5",
    forward: "video.forward5",
    extract: "video.extractPoint",
    here: "this video",
    noPath: "This video source has no file path.",
  },
  audio: {
    context: "reader.audio",
    register: registerAudioReaderActions,
    step: 10,
    back: "audio.back10",
    forward: "audio.forward10",
    extract: "audio.extract",
    here: "this recording",
    noPath: "This audio source has no file path.",
  },
  stream: {
    context: "reader.stream",
    register: registerStreamReaderActions,
    step: 5,
    back: "stream.back5",
    forward: "stream.forward5",
    extract: "stream.extract",
    here: "this video",
    noPath: "This streaming source is missing its video reference.",
  },
} as const;

const FRAME_STEP = 1 / 30;

/** Playback further than this from where a jump sent it was moved by the learner. */
const MOVED_SECONDS = 0.5;

const FLASH_MS = 1500;

/** The medium a source plays, or null when it lacks its file or video reference. */
export function timeMediumOf(kind: TimeKind, source: ReaderProps["source"]): TimeMedium | null {
  if (kind === "stream") {
    const ref = parseStreamMeta(source.meta);
    return ref ? { kind: "stream", ...ref } : null;
  }
  return source.path ? { kind, file: source.path } : null;
}

/**
 * The address a local medium plays from, at once when it can be known without
 * asking the host (an absolute path, or a store file once the app folder is
 * known): loading a long medium's index is the slowest step of opening it, so
 * it starts with the first render.
 */
function localSrcNow(path: string): string | null {
  if (path.startsWith("/")) return convertFileSrc(path);
  try {
    return mediaAssetUrlSync(path);
  } catch {
    return "";
  }
}

export function TimeReader(props: ReaderProps & { kind: TimeKind }) {
  const { kind, source } = props;
  const medium = useMemo(() => timeMediumOf(kind, source), [kind, source]);
  const [startRate, setStartRate] = useState<number | null | undefined>(undefined);

  useEffect(() => {
    let live = true;
    getSetting("media_default_rate").then(
      (text) => live && setStartRate(defaultRateSetting(text)),
      () => live && setStartRate(null),
    );
    return () => {
      live = false;
    };
  }, []);

  if (!medium) {
    return (
      <div className="time-reader">
        <div className="empty-state time-error">
          <span>{KINDS[kind].noPath}</span>
        </div>
      </div>
    );
  }
  // Another source is another player: nothing of the last one's state carries over.
  return medium.kind === "stream" ? (
    <StreamStage key={source.id} {...props} medium={medium} startRate={startRate} />
  ) : (
    <LocalStage key={source.id} {...props} medium={medium} startRate={startRate} />
  );
}

/** `startRate` is undefined until the setting is read; the player takes it then. */
type StageProps = ReaderProps & {
  kind: TimeKind;
  medium: TimeMedium;
  startRate: number | null | undefined;
};

function LocalStage(props: StageProps) {
  const { medium, startRate } = props;
  const element = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  const file = medium.kind === "stream" ? "" : medium.file;
  const [src, setSrc] = useState<string | null>(() => localSrcNow(file));
  useEffect(() => {
    const now = localSrcNow(file);
    setSrc(now);
    if (now !== null) return;
    let live = true;
    mediaAssetUrl(file).then(
      (url) => live && setSrc(url),
      () => live && setSrc(""),
    );
    return () => {
      live = false;
    };
  }, [file]);
  const { state, player } = useLocalPlayer(element, src || null, startRate);
  const failed = src === "" ? LOCAL_LOAD_FAILED : state.error;
  const stage =
    medium.kind === "video" ? (
      // Only the index at first: a long video opened late in its course lands
      // there sooner when it is not busy buffering its beginning meanwhile.
      // biome-ignore lint/a11y/useMediaCaption: the learner's own files come without caption tracks
      <video ref={element} className="time-video" playsInline preload="metadata" />
    ) : (
      // biome-ignore lint/a11y/useMediaCaption: the learner's own files come without caption tracks
      <audio ref={element} className="time-audio" preload="metadata" />
    );
  return (
    <TimeReaderBody
      {...props}
      state={{ ...state, error: failed }}
      player={player}
      stage={stage}
      failure={failed ? { text: failed, detail: file } : null}
    />
  );
}

function StreamStage(props: StageProps) {
  const { medium, startRate } = props;
  const frame = useRef<HTMLIFrameElement>(null);
  const ref =
    medium.kind === "stream" ? { provider: medium.provider, videoId: medium.videoId } : null;
  const { state, player } = useStreamPlayer(frame, ref, startRate);
  const label = ref ? `${ref.provider === "youtube" ? "YouTube" : "Vimeo"} · ${ref.videoId}` : "";
  const stage = ref ? (
    <div className="time-stream">
      <iframe
        key={`${ref.provider}:${ref.videoId}`}
        ref={frame}
        className="time-stream-frame"
        title={props.source.title}
        src={streamPlayerUrl(ref)}
        sandbox={STREAM_FRAME_SANDBOX}
        allow={STREAM_FRAME_ALLOW}
        allowFullScreen
      />
      {!state.ready && !state.error ? (
        <div className="time-stream-loading">Loading {ref.provider}…</div>
      ) : null}
    </div>
  ) : null;
  return (
    <TimeReaderBody
      {...props}
      state={state}
      player={player}
      stage={stage}
      failure={state.error ? { text: state.error, detail: label } : null}
    />
  );
}

interface BodyProps extends StageProps {
  state: PlayerState;
  player: Player;
  stage: ReactNode;
  failure: { text: string; detail: string } | null;
}

function TimeReaderBody(props: BodyProps) {
  const { kind, medium, state, player, source, rootTopic, reviewMode } = props;
  const names = KINDS[kind];
  const [openStart, setOpenStart] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);
  const [cardLocator, setCardLocator] = useState<{ locator: string; at: number } | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [armed, setArmed] = useState(false);
  const [zoom, setZoom] = useState(1);
  const [endpointDraft, setEndpointDraft] = useState<string | null>(null);
  const [keysVersion, setKeysVersion] = useState(0);
  const busy = useRef({ current: false }).current;
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stopAt = useRef<number | null>(null);
  const latest = useRef({ props, openStart, state });
  latest.current = { props, openStart, state };

  const flash = useCallback((text: string, ms = FLASH_MS) => {
    if (statusTimer.current) clearTimeout(statusTimer.current);
    setStatus(text);
    statusTimer.current = setTimeout(() => setStatus(null), ms);
  }, []);
  useEffect(
    () => () => {
      if (statusTimer.current) clearTimeout(statusTimer.current);
    },
    [],
  );

  const position = useTimeRootPosition({
    autoPersistRootPosition: props.autoPersistRootPosition,
    createLocator: (time, endpoint) => rootLocatorAt(medium, time, endpoint),
    currentTime: state.currentTime,
    rootTopic,
    armed: armed && state.ready && !state.error,
    onTopicUpdated: props.onTopicUpdated,
    readTime: () => player.currentTime(),
  });

  // ------------------------------------------------------------ opening jump and targets

  const seekTarget = useCallback(
    async (target: ReaderTopic | null) => {
      const p = latest.current.props;
      let time: number | null = null;
      let end: number | null = null;
      if (target) {
        const range = parseTimeRange(target.locator);
        time = range ? range.start : rootResumePosition(target.locator);
        end = range?.end ?? null;
      } else {
        time = position.resumeTime();
      }
      const landed = time !== null && time > 0 ? player.seek(time) : Promise.resolve();
      // In review playback starts with the jump: the medium plays on from where
      // the seek lands instead of first settling there paused.
      if (target && p.reviewMode && time !== null) {
        stopAt.current = end;
        player.play();
      }
      await landed;
    },
    [player, position],
  );

  // Once per medium, when it is ready and the frame has named where it opens
  // (its first target: the topic, or the root at its resume time), unless the
  // learner already moved playback from where the medium opened. A medium can
  // be ready before the frame has read its topics; a target arriving then is
  // this opening jump, not a later navigation that overrides the learner.
  // Without a target there is no root, so no place to keep. The jump goes out
  // as the ready state is committed, not a paint later.
  const opened = useRef(false);
  const lastNonce = useRef<number | null>(null);
  useLayoutEffect(() => {
    const first = props.navTarget;
    if (!state.ready || opened.current || !first) return;
    opened.current = true;
    lastNonce.current = first.nonce;
    if (player.currentTime() > MOVED_SECONDS) {
      setArmed(true);
      return;
    }
    seekTarget(first.extract).finally(() => setArmed(true));
  }, [state.ready, props.navTarget, seekTarget, player]);

  useEffect(() => {
    const target = props.navTarget;
    if (!target || !state.ready || !opened.current || lastNonce.current === target.nonce) return;
    lastNonce.current = target.nonce;
    void seekTarget(target.extract);
  }, [props.navTarget, state.ready, seekTarget]);

  // In review, playback stops at the end of the extract it was sent to.
  useEffect(() => {
    if (stopAt.current !== null && state.currentTime >= stopAt.current) {
      stopAt.current = null;
      player.pause();
    }
  }, [state.currentTime, player]);

  // ------------------------------------------------------------ extracts

  const parentForNew = () => parentOf(latest.current.props);

  const markStart = useCallback(() => {
    if (busy.current || !latest.current.state.ready) return;
    const t = roundSeconds(player.currentTime());
    setOpenStart(t);
    setStatus(`● Range open at ${formatClock(t)} — press e to close`);
  }, [busy, player]);

  const closeOpenRange = useCallback(async () => {
    const start = latest.current.openStart;
    if (start === null || busy.current) return;
    const range = closeRange(start, player.currentTime());
    if (!range) {
      setOpenStart(null);
      setStatus(null);
      return;
    }
    await runExclusive(
      busy,
      async () => {
        const p = latest.current.props;
        const parent = parentOf(p);
        setStatus("Saving extract…");
        let failure: string | null = null;
        try {
          if (!(await preflightAllows(p.structuralPreflight, "topic", parent))) return;
          const topic = await insertTopic({
            source_id: p.source.id,
            parent_id: parent,
            locator: rangeLocator(medium, range.start, range.end),
            due: Date.now(),
            priority: 0.5,
          });
          await p.reloadExtracts(topic);
        } catch (error) {
          failure = `Extract failed: ${failureText(error)}`;
        } finally {
          // A refused destination ends the extract silently; a failure says why.
          setOpenStart(null);
          setStatus(null);
          if (failure) flash(failure, 3500);
        }
      },
      setSaving,
    );
  }, [busy, player, medium, flash]);

  const toggleRange = useCallback(() => {
    if (latest.current.openStart === null) markStart();
    else void closeOpenRange();
  }, [markStart, closeOpenRange]);

  const moveRange = useCallback(
    async (topic: ReaderTopic, start: number, end: number) => {
      const locator = withTimeRange(topic.locator, start, end);
      if (!locator) return;
      try {
        await updateTopicLocator(topic.id, locator);
        latest.current.props.onTopicUpdated({ id: topic.id, locator });
      } catch (error) {
        flash(`Couldn't move the extract: ${failureText(error)}`, 3500);
      }
    },
    [flash],
  );

  const removeRange = useCallback(
    async (topic: ReaderTopic) => {
      try {
        await deleteTopic(topic.id);
        await latest.current.props.reloadExtracts();
      } catch (error) {
        flash(`Delete failed: ${failureText(error)}`, 3500);
      }
    },
    [flash],
  );

  // ------------------------------------------------------------ cards and endpoint

  const openCard = useCallback(() => {
    if (!latest.current.state.ready) return;
    player.pause();
    const at = roundSeconds(player.currentTime());
    const locator = rangeLocator(medium, at);
    if (locator) setCardLocator({ locator, at });
  }, [player, medium]);

  const setEndpoint = useCallback(
    async (time?: number) => {
      const s = latest.current.state;
      if (!s.ready) return;
      const t = clampTime(time ?? player.currentTime(), s.duration);
      if (time !== undefined) await player.seek(t);
      await position.persistRootPosition(t, true, t);
      flash(`Endpoint set @ ${formatClock(t)}`);
    },
    [player, position, flash],
  );

  const goEndpoint = useCallback(async () => {
    const t = position.resumeTime();
    if (t === null || !latest.current.state.ready) return;
    await player.seek(t);
    flash(`Endpoint opened @ ${formatClock(t)}`);
  }, [player, position, flash]);

  // The field's text while it is edited; Escape drops it before the blur applies it.
  const draft = useRef<string | null>(null);
  draft.current = endpointDraft;
  const editDraft = (text: string | null) => {
    draft.current = text;
    setEndpointDraft(text);
  };
  const applyEndpointDraft = () => {
    const text = draft.current;
    if (text === null) return;
    editDraft(null);
    const t = parseClock(text);
    if (t !== null) void setEndpoint(t);
  };

  // ------------------------------------------------------------ keys

  const actions = useMemo(
    (): Record<string, () => void> => ({
      [`${kind}.playPause`]: () => player.toggle(),
      [names.back]: () => void player.seekBy(-names.step),
      [names.forward]: () => void player.seekBy(names.step),
      "video.frameBack": () => {
        player.pause();
        void player.seekBy(-FRAME_STEP);
      },
      "video.frameForward": () => {
        player.pause();
        void player.seekBy(FRAME_STEP);
      },
      [`${kind}.speedDown`]: () => player.changeRate(-1),
      [`${kind}.speedUp`]: () => player.changeRate(1),
      [names.extract]: toggleRange,
      [`${kind}.rangeStart`]: () => {
        if (latest.current.openStart === null) markStart();
      },
      [`${kind}.rangeEnd`]: () => void closeOpenRange(),
      [`${kind}.newCard`]: openCard,
      [`${kind}.setEndpoint`]: () => void setEndpoint(),
      [`${kind}.goEndpoint`]: () => void goEndpoint(),
    }),
    [
      kind,
      names,
      player,
      toggleRange,
      markStart,
      closeOpenRange,
      openCard,
      setEndpoint,
      goEndpoint,
    ],
  );

  useEffect(() => {
    names.register();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target) || isCardEditorOpen()) return;
      const combo = keyComboFromEvent(event);
      const id = Object.keys(actions).find((a) => {
        const action = getAction(a);
        return action?.context === names.context && action.key === combo;
      });
      if (!id) return;
      event.preventDefault();
      actions[id]?.();
    };
    const refresh = () => setKeysVersion((v) => v + 1);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(keybindingsChangedEvent, refresh);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(keybindingsChangedEvent, refresh);
    };
  }, [actions, names]);

  useSemanticCommands(
    true,
    () => {
      const ready = () => latest.current.state.ready;
      const rangeOpen = () => latest.current.openStart !== null;
      return [
        {
          id: "reader.playPause",
          execute: () => player.toggle(),
          isAvailable: ready,
          state: () => (latest.current.state.playing ? "active" : "inactive"),
        },
        { id: "reader.back", execute: () => player.seekBy(-names.step), isAvailable: ready },
        { id: "reader.forward", execute: () => player.seekBy(names.step), isAvailable: ready },
        { id: "reader.slower", execute: () => player.changeRate(-1), isAvailable: ready },
        { id: "reader.faster", execute: () => player.changeRate(1), isAvailable: ready },
        {
          id: "reader.extract",
          execute: toggleRange,
          isAvailable: () => ready() && !busy.current,
          state: () => (rangeOpen() ? "active" : "inactive"),
        },
        {
          id: "reader.rangeStart",
          execute: () => {
            if (!rangeOpen()) markStart();
          },
          isAvailable: () => ready() && !busy.current,
          state: () => (rangeOpen() ? "active" : "inactive"),
        },
        { id: "reader.rangeEnd", execute: () => closeOpenRange(), isAvailable: rangeOpen },
        { id: "reader.newCard", execute: openCard, isAvailable: ready },
        { id: "reader.setEndpoint", execute: () => setEndpoint(), isAvailable: ready },
        {
          id: "reader.goEndpoint",
          execute: () => goEndpoint(),
          isAvailable: () => ready() && position.resumeTime() !== null,
        },
      ];
    },
    { surface: reviewMode ? "review" : "contents" },
    `${state.ready}:${state.playing}:${openStart !== null}:${saving}:${rootTopic?.locator ?? ""}`,
  );

  // ------------------------------------------------------------ view

  const hint = (id: string) => {
    void keysVersion;
    const key = getAction(id)?.key;
    return key ? ` ⟦${key === "Space" ? "Space" : key}⟧` : "";
  };
  const parentTopic =
    props.extractParentId && props.extractParentId !== rootTopic?.id
      ? props.extracts.find((t) => t.id === props.extractParentId)
      : null;
  const filedUnder = parentTopic ? extractLabel(parentTopic) : names.here;
  const timed = props.extracts.filter((t) => t.id !== rootTopic?.id);
  const statusText =
    status ??
    (openStart !== null ? `● Range open at ${formatClock(openStart)} — press e to close` : null);

  return (
    <div className={`time-reader time-reader-${kind}`}>
      <div className="time-stage">
        {props.failure ? (
          <div className="empty-state time-error" role="alert">
            <span>{props.failure.text}</span>
            <code className="time-error-path">{props.failure.detail}</code>
          </div>
        ) : null}
        <div
          className="time-stage-inner"
          style={{
            width: `${Math.round(zoom * 100)}%`,
            display: props.failure && kind !== "stream" ? "none" : undefined,
          }}
        >
          {props.stage}
        </div>
      </div>
      <TimeTimeline
        duration={state.duration}
        currentTime={state.currentTime}
        openStart={openStart}
        endpoint={position.endpointTime}
        extracts={timed}
        onSeek={(t) => void player.seek(t)}
        onRangeChange={(topic, s, e) => void moveRange(topic, s, e)}
        onDelete={(topic) => void removeRange(topic)}
      />
      <div className="time-toolbar">
        <button
          type="button"
          className="time-play"
          disabled={!state.ready}
          onClick={() => player.toggle()}
        >
          {state.playing ? "Pause" : "Play"}
          {hint(`${kind}.playPause`)}
        </button>
        <span className="time-clock">
          {formatClock(state.currentTime)} / {formatClock(state.duration)}
        </span>
        <button
          type="button"
          disabled={!state.ready}
          onClick={() => void player.seekBy(-names.step)}
        >
          −{names.step}s
        </button>
        <button
          type="button"
          disabled={!state.ready}
          onClick={() => void player.seekBy(names.step)}
        >
          +{names.step}s
        </button>
        <button
          type="button"
          title="Slower"
          disabled={!state.ready}
          onClick={() => player.changeRate(-1)}
        >
          −
        </button>
        <span className="time-rate">{state.rate.toFixed(2).replace(/0$/, "")}×</span>
        <button
          type="button"
          title="Faster"
          disabled={!state.ready}
          onClick={() => player.changeRate(1)}
        >
          +
        </button>
        <button type="button" className="time-mute" onClick={() => player.toggleMute()}>
          {state.muted || state.volume === 0 ? "🔇" : "🔊"}
        </button>
        <input
          type="range"
          className="time-volume"
          aria-label="Volume"
          min={0}
          max={1}
          step={0.05}
          value={state.muted ? 0 : state.volume}
          onChange={(e) => player.setVolume(Number(e.target.value))}
        />
        {kind === "video" ? (
          <input
            type="range"
            className="time-zoom"
            aria-label="Video size"
            min={0.5}
            max={1.5}
            step={0.1}
            value={zoom}
            onChange={(e) => setZoom(Math.round(Number(e.target.value) * 100) / 100)}
            onDoubleClick={() => setZoom(1)}
          />
        ) : null}
        <span className="time-sep" />
        <button
          type="button"
          className="time-extract"
          disabled={!state.ready || saving}
          onClick={toggleRange}
        >
          {saving ? "Saving…" : openStart === null ? "Mark start" : "Close range"}
          {hint(names.extract)}
        </button>
        <button type="button" className="time-card" disabled={!state.ready} onClick={openCard}>
          + Card{hint(`${kind}.newCard`)}
        </button>
        <span className="time-filed muted small">→ {filedUnder}</span>
        <span className="time-sep" />
        <button
          type="button"
          className="time-set-end"
          disabled={!state.ready}
          onClick={() => void setEndpoint()}
        >
          Set{hint(`${kind}.setEndpoint`)}
        </button>
        <input
          className="time-endpoint-field"
          aria-label="Endpoint"
          placeholder="m:ss"
          value={
            endpointDraft ??
            (position.endpointTime !== null ? formatClock(position.endpointTime) : "")
          }
          onChange={(e) => editDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              applyEndpointDraft();
              e.currentTarget.blur();
            } else if (e.key === "Escape") {
              e.preventDefault();
              editDraft(null);
              e.currentTarget.blur();
            }
          }}
          onBlur={applyEndpointDraft}
        />
        <button
          type="button"
          className="time-go-end"
          disabled={!state.ready || position.resumeTime() === null}
          onClick={() => void goEndpoint()}
        >
          Go{hint(`${kind}.goEndpoint`)}
        </button>
        {statusText ? <span className="time-status">{statusText}</span> : null}
      </div>
      {cardLocator ? (
        <CardEditor
          sourceId={source.id}
          parentId={parentForNew()}
          locator={cardLocator.locator}
          contextHint={`@ ${formatClock(cardLocator.at)} in ${source.title}`}
          beforeCreate={() =>
            preflightAllows(latest.current.props.structuralPreflight, "card", parentForNew())
          }
          onSaved={() => {
            setCardLocator(null);
            flash("✓ Card saved — in your queue", 2000);
            void latest.current.props.reloadExtracts();
          }}
          onCancel={() => setCardLocator(null)}
        />
      ) : null}
    </div>
  );
}
