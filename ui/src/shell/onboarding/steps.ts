// The guide's five steps in their order, with the texts the panel shows.

import type { OnboardingStepId, OnboardingSteps } from "./guideState";

export const onboardingStepTexts: ReadonlyArray<{
  id: OnboardingStepId;
  title: string;
  hint: string;
}> = [
  {
    id: "start",
    title: "Start your first study session",
    hint: "Press the Start studying button below.",
  },
  {
    id: "topic",
    title: "Read one small chunk",
    hint: "Read as much as you like, then press Next. It will come back later.",
  },
  {
    id: "card",
    title: "Answer one flashcard",
    hint: "Try to recall it, press Show answer, then grade honestly.",
  },
  {
    id: "extract",
    title: "Save one useful sentence",
    hint: "Select text while reading and press Extract. That highlight becomes its own review.",
  },
  {
    id: "add",
    title: "Add your first real source",
    hint: "Open Add and import something you actually want to remember.",
  },
];

export interface GuideProgress {
  done: number;
  complete: boolean;
  /** The first step in order not yet done, or null when all are. */
  next: OnboardingStepId | null;
}

export function guideProgress(steps: OnboardingSteps): GuideProgress {
  const done = onboardingStepTexts.filter((s) => steps[s.id]).length;
  const next = onboardingStepTexts.find((s) => !steps[s.id])?.id ?? null;
  return { done, complete: next === null, next };
}
