// The welcome test and the guide's stored state against the real host.

import { describe, expect, it } from "vitest";
import { dbExecute } from "../../storage/connection";
import { insertSource } from "../../storage/repositories/sources";
import { getSetting, setSetting } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import {
  loadOnboardingState,
  markOnboardingStep,
  parseOnboardingSteps,
  startOnboardingGuide,
} from "./guideState";
import { markWelcomeDone, shouldShowWelcome } from "./welcome";

useHarness();

describe("welcome", () => {
  it("shows only on an empty collection whose welcome was never completed", async () => {
    expect(await shouldShowWelcome()).toBe(true);
    const source = await insertSource({ type: "article", title: "One" });
    expect(await shouldShowWelcome()).toBe(false);
    await dbExecute("DELETE FROM sources WHERE id = $1", [source.id]);
    await markWelcomeDone();
    expect(await getSetting("onboarding_welcome_done")).toBe("1");
    expect(await shouldShowWelcome()).toBe(false);
  });
});

describe("guide steps", () => {
  it.each([
    ['{"start": true, "card": "yes"}', ["start"]],
    ["not json", []],
    ["[true]", []],
    ['{"add": true, "topic": 1, "extract": true}', ["extract", "add"]],
  ])("reads %s as %j done", (text, done) => {
    const steps = parseOnboardingSteps(text);
    expect(Object.keys(steps).filter((id) => steps[id as keyof typeof steps])).toEqual(done);
  });

  it("ticks a step off once, and only while the guide runs", async () => {
    await setSetting("onboarding_steps", "");
    await markOnboardingStep("add");
    expect(await getSetting("onboarding_steps")).toBe("");

    await startOnboardingGuide();
    expect(await getSetting("onboarding_guide")).toBe("1");
    await markOnboardingStep("add");
    const stored = await getSetting("onboarding_steps");
    expect(JSON.parse(stored)).toEqual({
      start: false,
      topic: false,
      card: false,
      extract: false,
      add: true,
    });
    await setSetting("onboarding_steps", "changed elsewhere");
    await markOnboardingStep("add");
    expect(await getSetting("onboarding_steps")).toBe("changed elsewhere");
    expect((await loadOnboardingState()).steps.add).toBe(true);
  });
});
