// The occlusion editor's geometry as plain rules: boxes are fractions of the
// picture, every side at least 0.008 and the box inside 0..1; drawing,
// moving, resizing, nudging and duplicating keep to that. Boxes read from
// anywhere go through `cleanOcclusionBoxes`, so only clamped finite numbers
// reach a card.

import { spanRect } from "../../reading/image/imageRegion";
import type { OcclusionBox, OcclusionCardFields, OcclusionMode } from "../editor/cardFields";
import { occlusionGroupOf } from "../editor/cardFields";

export const MIN_BOX_SIDE = 0.008;
export const NUDGE = 0.004;
export const NUDGE_LARGE = 0.02;
export const DUPLICATE_OFFSET = 0.02;

export type Point = { x: number; y: number };
export type Handle = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";
export const HANDLES: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
export const clamp01 = (v: number) => clamp(v, 0, 1);

/** A pointer position relative to the picture's frame, as fractions clamped to 0..1. */
export function framePoint(
  client: Point,
  frame: { left: number; top: number; width: number; height: number },
): Point {
  if (!(frame.width > 0) || !(frame.height > 0)) return { x: 0, y: 0 };
  return {
    x: clamp01((client.x - frame.left) / frame.width),
    y: clamp01((client.y - frame.top) / frame.height),
  };
}

export function nextGroup(boxes: readonly OcclusionBox[]): number {
  if (boxes.length === 0) return 0;
  return Math.max(...boxes.map((b, i) => occlusionGroupOf(b, i))) + 1;
}

/** The box a rubber band makes, or null when a side is not above 0.008. */
export function boxFromBand(
  a: Point,
  b: Point,
  boxes: readonly OcclusionBox[],
  shape: OcclusionBox["shape"],
): OcclusionBox | null {
  const { x, y, w, h } = spanRect(a, b);
  if (!(w > MIN_BOX_SIDE) || !(h > MIN_BOX_SIDE)) return null;
  return { x, y, w, h, label: "", group: nextGroup(boxes), shape };
}

/** Keeps the size (held to 0.008..1) and holds the box inside the picture. */
export function placeBox(box: OcclusionBox, x: number, y: number): OcclusionBox {
  const w = clamp(box.w, MIN_BOX_SIDE, 1);
  const h = clamp(box.h, MIN_BOX_SIDE, 1);
  return { ...box, w, h, x: clamp(x, 0, 1 - w), y: clamp(y, 0, 1 - h) };
}

/** Moves the handle's edges to the point; the opposite edges stay. */
export function resizeBox(box: OcclusionBox, handle: Handle, p: Point): OcclusionBox {
  let west = box.x;
  let east = box.x + box.w;
  let north = box.y;
  let south = box.y + box.h;
  if (handle.includes("w")) west = clamp(p.x, 0, east - MIN_BOX_SIDE);
  if (handle.includes("e")) east = clamp(p.x, west + MIN_BOX_SIDE, 1);
  if (handle.includes("n")) north = clamp(p.y, 0, south - MIN_BOX_SIDE);
  if (handle.includes("s")) south = clamp(p.y, north + MIN_BOX_SIDE, 1);
  return { ...box, x: west, y: north, w: east - west, h: south - north };
}

export function nudgeBox(box: OcclusionBox, dx: number, dy: number): OcclusionBox {
  return placeBox(box, box.x + dx, box.y + dy);
}

export function duplicateBox(box: OcclusionBox, boxes: readonly OcclusionBox[]): OcclusionBox {
  return {
    ...placeBox(box, box.x + DUPLICATE_OFFSET, box.y + DUPLICATE_OFFSET),
    group: nextGroup(boxes),
  };
}

/**
 * Boxes as they may be stored: finite numbers only (a box with any other
 * value is dropped), sides held to 0.008..1 and the box inside 0..1, the
 * label as text, a whole non-negative group, a known shape.
 */
export function cleanOcclusionBoxes(input: readonly unknown[]): OcclusionBox[] {
  const out: OcclusionBox[] = [];
  input.forEach((raw, index) => {
    if (raw === null || typeof raw !== "object") return;
    const b = raw as Record<string, unknown>;
    const nums = [b.x, b.y, b.w, b.h];
    if (!nums.every((n) => typeof n === "number" && Number.isFinite(n))) return;
    const [x, y, w, h] = nums as number[];
    const placed = placeBox(
      { x: 0, y: 0, w: w as number, h: h as number, label: "", shape: "rect" },
      clamp01(x as number),
      clamp01(y as number),
    );
    const group = occlusionGroupOf(b, index);
    out.push({
      x: placed.x,
      y: placed.y,
      w: placed.w,
      h: placed.h,
      label: typeof b.label === "string" ? b.label : "",
      group: Math.max(0, Math.floor(group)),
      shape: b.shape === "ellipse" ? "ellipse" : "rect",
    });
  });
  return out;
}

export function distinctGroups(boxes: readonly OcclusionBox[]): number[] {
  return [...new Set(boxes.map((b, i) => occlusionGroupOf(b, i)))].sort((a, b) => a - b);
}

export function occlusionCardCount(boxes: readonly OcclusionBox[], mode: OcclusionMode): number {
  if (mode === "all-at-once") return boxes.length > 0 ? 1 : 0;
  return distinctGroups(boxes).length;
}

/** One card per group in ascending order, or one card (target -1) for all-at-once. */
export function occlusionCardFields(
  boxes: readonly OcclusionBox[],
  mode: OcclusionMode,
  question: string,
  mediaPath: string,
): OcclusionCardFields[] {
  const clean = cleanOcclusionBoxes(boxes);
  if (clean.length === 0) return [];
  const targets = mode === "all-at-once" ? [-1] : distinctGroups(clean);
  return targets.map((target) => ({
    kind: "occlusion",
    question: question.trim(),
    mediaPath,
    boxes: clean,
    target,
    mode,
  }));
}

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
