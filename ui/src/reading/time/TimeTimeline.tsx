// The timeline of a time-based reader: the played part, the playhead, the
// pending range, the endpoint and one marker per extract. Clicking or
// dragging the bar seeks; a range bar moves by its body and trims by its
// edges (the rules are dragRange's); right-click offers deleting it.

import { type PointerEvent as ReactPointerEvent, useEffect, useRef, useState } from "react";
import { formatClock } from "../frame/clock";
import type { ReaderTopic } from "../frame/readerTypes";
import {
  CLICK_SLOP_PX,
  dragRange,
  parseTimeRange,
  type RangeDragPart,
  shortSeconds,
} from "./timeLocator";

export interface TimeTimelineProps {
  duration: number;
  currentTime: number;
  openStart: number | null;
  endpoint: number | null;
  extracts: ReaderTopic[];
  onSeek: (time: number) => void;
  onRangeChange: (topic: ReaderTopic, start: number, end: number) => void;
  onDelete: (topic: ReaderTopic) => void;
}

interface Drag {
  topic: ReaderTopic;
  part: RangeDragPart;
  x0: number;
  range: { start: number; end: number };
  now: { start: number; end: number };
  moved: boolean;
}

const pct = (t: number, duration: number) =>
  duration > 0 ? `${Math.min(100, Math.max(0, (t / duration) * 100))}%` : "0%";

export function TimeTimeline(props: TimeTimelineProps) {
  const { duration, currentTime, openStart, endpoint, extracts } = props;
  const bar = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [menu, setMenu] = useState<{ topic: ReaderTopic; x: number } | null>(null);
  const seekFrame = useRef(0);
  const latest = useRef(props);
  latest.current = props;

  const timeAt = (clientX: number) => {
    const box = bar.current?.getBoundingClientRect();
    if (!box || box.width <= 0 || duration <= 0) return 0;
    return Math.min(duration, Math.max(0, ((clientX - box.left) / box.width) * duration));
  };

  // Seeking by the bar: at most once per animation frame while dragging.
  const seekTo = (clientX: number) => {
    const t = timeAt(clientX);
    cancelAnimationFrame(seekFrame.current);
    seekFrame.current = requestAnimationFrame(() => latest.current.onSeek(t));
  };
  const onBarDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    setMenu(null);
    event.currentTarget.setPointerCapture(event.pointerId);
    seekTo(event.clientX);
  };
  const onBarMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.currentTarget.hasPointerCapture(event.pointerId)) seekTo(event.clientX);
  };

  const startRangeDrag = (
    event: ReactPointerEvent<HTMLElement>,
    topic: ReaderTopic,
    part: RangeDragPart,
    range: { start: number; end: number },
  ) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    setMenu(null);
    setDrag({ topic, part, x0: event.clientX, range, now: range, moved: false });
  };

  useEffect(() => {
    if (!drag) return;
    const move = (event: PointerEvent) => {
      const box = bar.current?.getBoundingClientRect();
      if (!box || box.width <= 0) return;
      const dx = event.clientX - drag.x0;
      const moved = drag.moved || Math.abs(dx) >= CLICK_SLOP_PX;
      const now = moved
        ? dragRange(drag.range, drag.part, (dx / box.width) * duration, duration)
        : drag.range;
      setDrag({ ...drag, moved, now });
    };
    const up = () => {
      setDrag(null);
      if (!drag.moved) latest.current.onSeek(drag.range.start);
      else if (drag.now.start !== drag.range.start || drag.now.end !== drag.range.end) {
        latest.current.onRangeChange(drag.topic, drag.now.start, drag.now.end);
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up, { once: true });
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
  }, [drag, duration]);

  useEffect(() => {
    if (!menu) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setMenu(null);
    };
    const onDown = (event: MouseEvent) => {
      if (!(event.target as Element | null)?.closest?.(".time-range-menu")) setMenu(null);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onDown);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onDown);
    };
  }, [menu]);

  const pendingFrom = openStart === null ? null : Math.min(openStart, currentTime);
  const pendingTo = openStart === null ? null : Math.max(openStart, currentTime);

  return (
    <div className="time-timeline">
      <div
        ref={bar}
        className="time-bar"
        role="slider"
        aria-label="Timeline"
        aria-valuemin={0}
        aria-valuemax={Math.round(duration)}
        aria-valuenow={Math.round(currentTime)}
        tabIndex={-1}
        onPointerDown={onBarDown}
        onPointerMove={onBarMove}
      >
        <div className="time-played" style={{ width: pct(currentTime, duration) }} />
        {pendingFrom !== null && pendingTo !== null ? (
          <div
            className="time-pending"
            title="Range start marked — press the range-end key to extract"
            style={{
              left: pct(pendingFrom, duration),
              width: `max(2px, ${pct(pendingTo - pendingFrom, duration)})`,
            }}
          />
        ) : null}
        {extracts.map((topic) => {
          const parsed = parseTimeRange(topic.locator);
          if (!parsed) return null;
          if (parsed.end === undefined) {
            return (
              <div
                key={topic.id}
                className="time-tick"
                title={`Extract @ ${shortSeconds(parsed.start)}s`}
                style={{ left: pct(parsed.start, duration) }}
              />
            );
          }
          const range =
            drag?.topic.id === topic.id ? drag.now : { start: parsed.start, end: parsed.end };
          return (
            // biome-ignore lint/a11y/noStaticElementInteractions: a pointer-only handle; the keys act on the player
            <div
              key={topic.id}
              className={`time-range${drag?.topic.id === topic.id ? " dragging" : ""}`}
              data-topic-id={topic.id}
              title={`Extract ${formatClock(range.start)}–${formatClock(range.end)} — drag edges to trim, body to move, right-click to delete`}
              style={{
                left: pct(range.start, duration),
                width: `max(0.2%, ${pct(range.end - range.start, duration)})`,
              }}
              onPointerDown={(e) => startRangeDrag(e, topic, "body", range)}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                const box = bar.current?.getBoundingClientRect();
                setMenu({ topic, x: e.clientX - (box?.left ?? 0) });
              }}
            >
              <span
                className="time-range-handle start"
                onPointerDown={(e) => startRangeDrag(e, topic, "start", range)}
              />
              <span
                className="time-range-handle end"
                onPointerDown={(e) => startRangeDrag(e, topic, "end", range)}
              />
            </div>
          );
        })}
        {endpoint !== null ? (
          <div
            className="time-endpoint"
            title={`End point @ ${shortSeconds(endpoint)}s`}
            style={{ left: pct(endpoint, duration) }}
          />
        ) : null}
        <div className="time-playhead" style={{ left: pct(currentTime, duration) }} />
      </div>
      {drag?.moved ? (
        <div className="time-drag-label">
          {`${formatClock(drag.now.start)} – ${formatClock(drag.now.end)} · ${shortSeconds(drag.now.end - drag.now.start)}s`}
        </div>
      ) : null}
      {menu ? (
        <div className="time-range-menu" style={{ left: menu.x }}>
          <button
            type="button"
            onClick={() => {
              setMenu(null);
              props.onDelete(menu.topic);
            }}
          >
            🗑 Delete extract
          </button>
        </div>
      ) : null}
    </div>
  );
}
