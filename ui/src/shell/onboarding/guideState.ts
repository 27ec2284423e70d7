// The onboarding guide's state: whether it runs and which of its five steps
// are done. Read once per page and kept in memory; every change is stored
// and announced on the window so the Study page's panel follows it.

import { getSetting, setSetting } from "../../storage/settings";

export const onboardingStepIds = ["start", "topic", "card", "extract", "add"] as const;
export type OnboardingStepId = (typeof onboardingStepIds)[number];
export type OnboardingSteps = Record<OnboardingStepId, boolean>;

export interface OnboardingState {
  active: boolean;
  steps: OnboardingSteps;
}

export const onboardingGuideEvent = "quorvale:onboarding-guide";
export const onboardingStepEvent = "quorvale:onboarding-step";

const GUIDE_KEY = "onboarding_guide";
const STEPS_KEY = "onboarding_steps";

const noSteps = (): OnboardingSteps => ({
  start: false,
  topic: false,
  card: false,
  extract: false,
  add: false,
});

/** A step counts only when its member is exactly true; unreadable JSON is no step done. */
export function parseOnboardingSteps(text: string): OnboardingSteps {
  const steps = noSteps();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return steps;
  }
  if (parsed === null || typeof parsed !== "object") return steps;
  for (const id of onboardingStepIds) steps[id] = (parsed as Record<string, unknown>)[id] === true;
  return steps;
}

let cached: Promise<OnboardingState> | null = null;

export function loadOnboardingState(): Promise<OnboardingState> {
  if (!cached) {
    const reading = Promise.all([getSetting(GUIDE_KEY), getSetting(STEPS_KEY)]).then(
      ([guide, steps]) => ({ active: guide === "1", steps: parseOnboardingSteps(steps) }),
    );
    cached = reading;
    // A failed read is not kept: the next caller reads again.
    reading.catch(() => {
      if (cached === reading) cached = null;
    });
  }
  return cached;
}

function announce(event: Event): void {
  if (typeof window !== "undefined") window.dispatchEvent(event);
}

export async function isOnboardingGuideActive(): Promise<boolean> {
  return (await loadOnboardingState()).active;
}

export async function readOnboardingSteps(): Promise<OnboardingSteps> {
  return { ...(await loadOnboardingState()).steps };
}

/** The stored steps stay as they are until the next step is ticked off. */
export async function startOnboardingGuide(): Promise<void> {
  await setSetting(GUIDE_KEY, "1");
  cached = Promise.resolve({ active: true, steps: noSteps() });
  announce(new Event(onboardingGuideEvent));
}

/** The panel's hide button: the guide ends, its steps kept. */
export async function finishOnboardingGuide(): Promise<void> {
  await setSetting(GUIDE_KEY, "done");
  const steps = cached ? await cached.then((state) => state.steps, noSteps) : noSteps();
  cached = Promise.resolve({ active: false, steps });
  announce(new Event(onboardingGuideEvent));
}

/** Never fails and never waits on the caller's behalf for anything it cannot do. */
export async function markOnboardingStep(id: OnboardingStepId): Promise<void> {
  try {
    const state = await loadOnboardingState();
    if (!state.active || state.steps[id]) return;
    state.steps[id] = true;
    await setSetting(STEPS_KEY, JSON.stringify(state.steps));
    announce(new CustomEvent(onboardingStepEvent, { detail: { id } }));
  } catch (error) {
    console.warn("[settings] onboarding step not recorded", error);
  }
}
