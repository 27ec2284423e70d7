// Study plans: saved recipes for a custom session (targets served by shares
// or as time blocks, optional caps and a pomodoro timer, plus the daily limits
// that go with them), their stored JSON format and their repository.

import type { UpdateSetting } from "../../shell/settings";
import { settingKeyMap } from "../../shell/settings/model";
import { dbExecute, dbSelect } from "../../storage/connection";
import { runSerialized } from "../../storage/serializer";
import { setSetting } from "../../storage/settings";
import type { DeckRow } from "./decks";

export type PlanMode = "percent" | "blocks";
export type PlanTargetKind = "all" | "deck" | "source" | "topic" | "items" | "topics";
export type PlanOrder = "queue" | "ordered" | "shuffle";

export interface StudyPlanBlock {
  id: string;
  target: { kind: PlanTargetKind; id?: string; label: string; deckIsDefault?: boolean };
  order: PlanOrder;
  weight: number;
  minuteCap: number;
  cardCap: number;
}

export interface PomodoroConfig {
  enabled: boolean;
  focusMin: number;
  breakMin: number;
  longBreakMin: number;
  longBreakEvery: number;
}

export interface StudyPlan {
  mode: PlanMode;
  blocks: StudyPlanBlock[];
  pomodoro: PomodoroConfig;
}

export interface StudyPlanConfig {
  version: 1;
  plan: StudyPlan;
  dailyItemLimit: number;
  dailyNewItemLimit: number;
  dailyTopicLimit: number;
}

export interface StudyPlanRow {
  id: string;
  name: string;
  config: StudyPlanConfig;
  is_default: number;
  created: number;
  modified: number;
}

export const DEFAULT_POMODORO: PomodoroConfig = {
  enabled: false,
  focusMin: 25,
  breakMin: 5,
  longBreakMin: 15,
  longBreakEvery: 4,
};

export const DEFAULT_PLAN_NAME = "Study plan";

/** The stored config, or null unless version 1 with a plan, a known mode, a block list and pomodoro. */
export function parseStudyPlanConfig(text: string): StudyPlanConfig | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const config = value as Partial<StudyPlanConfig>;
  const plan = config.plan as Partial<StudyPlan> | undefined;
  if (config.version !== 1 || typeof plan !== "object" || plan === null) return null;
  if (plan.mode !== "percent" && plan.mode !== "blocks") return null;
  if (!Array.isArray(plan.blocks)) return null;
  if (typeof plan.pomodoro !== "object" || plan.pomodoro === null) return null;
  return config as StudyPlanConfig;
}

/** One row of the plan builder on the Study page (not stored). */
export interface PlanBuilderRow {
  id: string;
  targetKind: PlanTargetKind;
  deckId: string;
  source: { id: string; title: string } | null;
  topic: { id: string; title: string } | null;
  order: PlanOrder;
  weight: number;
  minuteCap: number;
  cardCap: number;
}

export function newBuilderRow(): PlanBuilderRow {
  return {
    id: crypto.randomUUID(),
    targetKind: "all",
    deckId: "",
    source: null,
    topic: null,
    order: "queue",
    weight: 50,
    minuteCap: 0,
    cardCap: 0,
  };
}

const whole = (n: number) => Math.max(0, Math.trunc(Number.isFinite(n) ? n : 0));

function blockTarget(
  row: PlanBuilderRow,
  decks: readonly DeckRow[],
): StudyPlanBlock["target"] | null {
  switch (row.targetKind) {
    case "deck": {
      const deck = decks.find((d) => d.id === row.deckId);
      if (!deck) return null;
      return {
        kind: "deck",
        id: deck.id,
        label: deck.name || "Untitled deck",
        deckIsDefault: Number(deck.is_default) === 1,
      };
    }
    case "source":
      return row.source ? { kind: "source", id: row.source.id, label: row.source.title } : null;
    case "topic":
      return row.topic
        ? { kind: "topic", id: row.topic.id, label: row.topic.title || "Topic" }
        : null;
    case "items":
      return { kind: "items", label: "Cards only" };
    case "topics":
      return { kind: "topics", label: "Topics only" };
    default:
      return { kind: "all", label: "Autopilot" };
  }
}

/**
 * The plan the builder rows describe, or null when no block is left. Rows
 * whose deck, source or topic is gone are dropped; an Autopilot block stays
 * only when it is the only block.
 */
export function planFromBuilderRows(
  rows: readonly PlanBuilderRow[],
  mode: PlanMode,
  pomodoro: PomodoroConfig,
  decks: readonly DeckRow[],
): StudyPlan | null {
  const blocks: StudyPlanBlock[] = [];
  for (const row of rows) {
    const target = blockTarget(row, decks);
    if (!target) continue;
    const scoped = target.kind === "source" || target.kind === "topic";
    blocks.push({
      id: row.id,
      target,
      order: scoped ? row.order : "queue",
      weight: Math.max(0, Number.isFinite(row.weight) ? row.weight : 0),
      minuteCap: whole(row.minuteCap),
      cardCap: whole(row.cardCap),
    });
  }
  const kept = blocks.length > 1 ? blocks.filter((b) => b.target.kind !== "all") : blocks;
  return kept.length > 0 ? { mode, blocks: kept, pomodoro } : null;
}

/** Builder rows (with new row ids) for a stored plan. */
export function builderRowsFromPlan(plan: StudyPlan): PlanBuilderRow[] {
  return plan.blocks.map((block) => ({
    ...newBuilderRow(),
    targetKind: block.target.kind,
    deckId: block.target.kind === "deck" ? (block.target.id ?? "") : "",
    source:
      block.target.kind === "source" && block.target.id
        ? { id: block.target.id, title: block.target.label }
        : null,
    topic:
      block.target.kind === "topic" && block.target.id
        ? { id: block.target.id, title: block.target.label }
        : null,
    order: block.order,
    weight: block.weight,
    minuteCap: block.minuteCap,
    cardCap: block.cardCap,
  }));
}

export async function listStudyPlans(): Promise<StudyPlanRow[]> {
  const rows = await dbSelect<Omit<StudyPlanRow, "config"> & { config: string }>(
    "SELECT * FROM study_plans ORDER BY is_default DESC, name COLLATE NOCASE ASC, created ASC",
  );
  const out: StudyPlanRow[] = [];
  for (const row of rows) {
    const config = parseStudyPlanConfig(String(row.config));
    if (config) out.push({ ...row, config });
  }
  return out;
}

const planName = (name: string) => name.trim() || DEFAULT_PLAN_NAME;

export async function createStudyPlan(input: {
  name: string;
  config: StudyPlanConfig;
  isDefault?: boolean;
}): Promise<StudyPlanRow> {
  const now = Date.now();
  const row: StudyPlanRow = {
    id: crypto.randomUUID(),
    name: planName(input.name),
    config: input.config,
    is_default: input.isDefault ? 1 : 0,
    created: now,
    modified: now,
  };
  await runSerialized(async () => {
    if (input.isDefault) {
      await dbExecute("UPDATE study_plans SET is_default = 0, modified = $1 WHERE is_default = 1", [
        now,
      ]);
    }
    await dbExecute(
      "INSERT INTO study_plans(id, name, config, is_default, created, modified) VALUES($1, $2, $3, $4, $5, $6)",
      [row.id, row.name, JSON.stringify(row.config), row.is_default, now, now],
    );
  });
  return row;
}

export async function renameStudyPlan(id: string, name: string): Promise<void> {
  await dbExecute("UPDATE study_plans SET name = $1, modified = $2 WHERE id = $3", [
    planName(name),
    Date.now(),
    id,
  ]);
}

export async function deleteStudyPlan(id: string): Promise<void> {
  await dbExecute("DELETE FROM study_plans WHERE id = $1", [id]);
}

/** Clears every default flag, then sets the given plan's (none for null). */
export async function setDefaultStudyPlan(id: string | null): Promise<void> {
  await runSerialized(async () => {
    const now = Date.now();
    await dbExecute("UPDATE study_plans SET is_default = 0, modified = $1 WHERE is_default = 1", [
      now,
    ]);
    if (id !== null) {
      await dbExecute("UPDATE study_plans SET is_default = 1, modified = $1 WHERE id = $2", [
        now,
        id,
      ]);
    }
  });
}

type PlanLimitField = "dailyItemLimit" | "dailyNewItemLimit" | "dailyTopicLimit";
const PLAN_LIMIT_FIELDS: readonly PlanLimitField[] = [
  "dailyItemLimit",
  "dailyNewItemLimit",
  "dailyTopicLimit",
];

/** The daily limits a plan carries, as settings-model fields (whole numbers >= 0). */
export function planLimitValues(config: StudyPlanConfig): [PlanLimitField, number][] {
  return PLAN_LIMIT_FIELDS.map((field) => [field, whole(config[field])]);
}

/** The daily limits a plan carries, as the settings texts they are written to. */
export function planLimitSettings(config: StudyPlanConfig): [string, string][] {
  return planLimitValues(config).map(([field, value]) => [settingKeyMap[field], String(value)]);
}

/**
 * Applying a plan writes its three daily limits: through the frame's settings
 * model when it is given (so the frame's copy follows), else straight to the table.
 */
export async function writePlanLimits(
  config: StudyPlanConfig,
  update?: UpdateSetting,
): Promise<void> {
  if (update) {
    for (const [field, value] of planLimitValues(config)) await update(field, value);
    return;
  }
  for (const [key, value] of planLimitSettings(config)) await setSetting(key, value);
}
