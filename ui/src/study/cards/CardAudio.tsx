// Card audio, and the slider and occlusion views that the drill session
// shares with the review session. Media come through the asset scheme; a
// path the media store refuses, or a file that does not load, shows a notice
// and the card stays gradable.

import { useEffect, useState } from "react";
import {
  type FieldRecord,
  normalizeOcclusionMode,
  occlusionGroupOf,
  parseFieldRecord,
  sliderAnswerIsRight,
  sliderZone,
} from "../../capture/editor/cardFields";
import { mediaAssetUrl } from "../../media/mediaStore";

/** The asset URL of a media path, or "failed"; null while resolving. */
export function useMediaUrl(path: string | null): string | null | "failed" {
  const [url, setUrl] = useState<string | null | "failed">(null);
  useEffect(() => {
    if (!path) {
      setUrl("failed");
      return;
    }
    let live = true;
    setUrl(null);
    mediaAssetUrl(path).then(
      (u) => live && setUrl(u),
      () => live && setUrl("failed"),
    );
    return () => {
      live = false;
    };
  }, [path]);
  return url;
}

export function CardAudioPlayer({ path, autoPlay }: { path: string; autoPlay: boolean }) {
  const url = useMediaUrl(path);
  if (url === "failed") return <p className="card-notice">⚠ Audio unavailable ({path})</p>;
  if (url === null) return null;
  // biome-ignore lint/a11y/useMediaCaption: card audio is the user's own recording, without captions
  return <audio className="card-audio" controls preload="auto" autoPlay={autoPlay} src={url} />;
}

export interface SliderRecord {
  question: string;
  target: number;
  tolerance: number;
  image?: string;
  why?: string;
}

/** The slider record, or null unless the JSON is a slider card with a string question. */
export function parseSliderFields(fields: string | null | undefined): SliderRecord | null {
  let r: FieldRecord;
  try {
    const value: unknown = JSON.parse(fields ?? "");
    if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
    r = value as FieldRecord;
  } catch {
    return null;
  }
  if (r.kind !== "slider" || typeof r.question !== "string") return null;
  const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  const out: SliderRecord = {
    question: r.question,
    target: num(r.target, 50),
    tolerance: num(r.tolerance, 10),
  };
  if (typeof r.image === "string") out.image = r.image;
  if (typeof r.why === "string") out.why = r.why;
  return out;
}

export function SliderCardView(props: {
  fields: string;
  revealed: boolean;
  guess: number;
  onGuessChange: (guess: number) => void;
}) {
  const s = parseSliderFields(props.fields);
  if (!s) return <p className="muted">(invalid slider card)</p>;
  const { low, high } = sliderZone(s.target, s.tolerance);
  const right = sliderAnswerIsRight(props.guess, s.target, s.tolerance);
  return (
    <div className="card-slider">
      <p className="card-prompt">{s.question}</p>
      {s.image ? <MediaImage path={s.image} /> : null}
      <input
        type="range"
        min={0}
        max={100}
        step={1}
        aria-label="Your guess"
        value={props.guess}
        disabled={props.revealed}
        onChange={(e) => props.onGuessChange(Number(e.target.value))}
      />
      <div className="card-slider-labels small">
        <span>0%</span>
        <span>{props.revealed ? `Your guess: ${props.guess}%` : `${props.guess}%`}</span>
        <span>100%</span>
      </div>
      {props.revealed ? (
        <>
          <div className="card-slider-track">
            <span
              className="card-slider-band"
              style={{ left: `${low}%`, width: `${high - low}%` }}
            />
            <span className="card-slider-tick" style={{ left: `${s.target}%` }} />
          </div>
          <p className={right ? "card-right" : "card-wrong"}>
            {right ? "✓ Within range" : "✗ Outside range"}
          </p>
          <p className="small">
            Target {s.target}% ± {s.tolerance}% ({low}–{high}%)
          </p>
          {s.why ? <p className="card-why">💡 {s.why}</p> : null}
        </>
      ) : null}
    </div>
  );
}

export function MediaImage({ path, alt = "" }: { path: string; alt?: string }) {
  const url = useMediaUrl(path);
  const [broken, setBroken] = useState(false);
  if (url === "failed" || broken)
    return <p className="card-notice">⚠ Image unavailable ({path})</p>;
  if (url === null) return <p className="muted small">Loading image…</p>;
  return <img className="card-image" src={url} alt={alt} onError={() => setBroken(true)} />;
}

type BoxState = "active" | "masked" | "revealed" | "ghost" | null;

/** How each box is drawn: before the reveal the asked boxes are active; after, revealed. */
export function occlusionBoxStates(record: FieldRecord, revealed: boolean): BoxState[] {
  const mode = normalizeOcclusionMode(record.mode);
  const boxes = Array.isArray(record.boxes) ? (record.boxes as FieldRecord[]) : [];
  return boxes.map((box, i) => {
    const inPlay = mode === "all-at-once" || occlusionGroupOf(box, i) === record.target;
    if (inPlay) return revealed ? "revealed" : "active";
    if (mode === "hide-all") return revealed ? "ghost" : "masked";
    return null;
  });
}

/** The caption under an occlusion card. */
export function occlusionCaption(record: FieldRecord, revealed: boolean): string {
  const mode = normalizeOcclusionMode(record.mode);
  const inPlay = occlusionBoxStates(record, false).filter((s) => s === "active").length;
  if (mode === "all-at-once") {
    return `${inPlay} ${inPlay === 1 ? "region" : "regions"} hidden${revealed ? "" : " — what's there?"}`;
  }
  if (inPlay > 1) return `${inPlay} regions in this group${revealed ? "" : " — what's hidden?"}`;
  return revealed ? "Revealed" : "What's hidden?";
}

export function OcclusionCardView({ fields, revealed }: { fields: string; revealed: boolean }) {
  const record = parseFieldRecord(fields);
  const path = typeof record.mediaPath === "string" ? record.mediaPath : null;
  const url = useMediaUrl(path);
  const [broken, setBroken] = useState(false);
  const question = typeof record.question === "string" ? record.question : "";
  if (url === "failed" || broken) {
    return (
      <div className="card-occlusion">
        {question ? <p className="card-prompt">{question}</p> : null}
        <p className="card-notice">
          ⚠ Source image missing — this occlusion card’s image couldn’t be loaded (
          <code>{path ?? ""}</code>). It may have been removed or lost in a restore. Edit the card
          to re-attach the image, or delete and recreate it.
        </p>
      </div>
    );
  }
  if (url === null) return <p className="muted">Loading image…</p>;
  const boxes = Array.isArray(record.boxes) ? (record.boxes as FieldRecord[]) : [];
  const states = occlusionBoxStates(record, revealed);
  const pct = (v: unknown) => `${(typeof v === "number" ? v : 0) * 100}%`;
  return (
    <div className="card-occlusion">
      {question ? <p className="card-prompt">{question}</p> : null}
      <div className="card-occlusion-frame">
        <img src={url} alt="" onError={() => setBroken(true)} />
        {boxes.map((box, i) =>
          states[i] ? (
            <span
              // biome-ignore lint/suspicious/noArrayIndexKey: boxes have no id of their own
              key={i}
              className={`occlusion-box occlusion-${states[i]}${box.shape === "ellipse" ? " occlusion-ellipse" : ""}`}
              style={{ left: pct(box.x), top: pct(box.y), width: pct(box.w), height: pct(box.h) }}
            >
              {states[i] === "revealed" && typeof box.label === "string" ? box.label : null}
            </span>
          ) : null,
        )}
      </div>
      <p className="muted small">{occlusionCaption(record, revealed)}</p>
    </div>
  );
}
