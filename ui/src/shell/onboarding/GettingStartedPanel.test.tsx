// @vitest-environment jsdom
// The panel as the Study page shows it, over the guide's stored state on the
// real host: partly done, then complete, then hidden.

import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { getSetting } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import { GettingStartedPanel } from "./GettingStartedPanel";
import {
  finishOnboardingGuide,
  isOnboardingGuideActive,
  markOnboardingStep,
  type OnboardingSteps,
  onboardingStepIds,
  readOnboardingSteps,
  startOnboardingGuide,
} from "./guideState";

useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement | null = null;

async function show(steps: OnboardingSteps, onHide = () => undefined): Promise<HTMLDivElement> {
  host = document.createElement("div");
  const root = createRoot(host);
  await act(async () => root.render(<GettingStartedPanel steps={steps} onHide={onHide} />));
  return host;
}

afterEach(() => {
  host = null;
});

const texts = (el: HTMLElement, selector: string) =>
  Array.from(el.querySelectorAll(selector), (n) => n.textContent);

describe("the Getting started panel", () => {
  it("marks the next step and keeps the hints of the open ones", async () => {
    const el = await show({ start: true, topic: false, card: true, extract: false, add: false });
    expect(el.querySelector("h3")?.textContent).toBe("Getting started");
    expect(el.textContent).toContain("2/5");
    expect(texts(el, ".gs-step.done .gs-title")).toEqual([
      "Start your first study session",
      "Answer one flashcard",
    ]);
    expect(texts(el, ".gs-step.next .gs-title")).toEqual(["Read one small chunk"]);
    expect(texts(el, ".gs-hint")).toHaveLength(3);
    expect(texts(el, "button")).toEqual(["Hide guide"]);
    expect(el.querySelector(".gs-unlocked")).toBeNull();
  });

  it("shows what finishing unlocked once all five are done", async () => {
    const all = Object.fromEntries(onboardingStepIds.map((id) => [id, true])) as OnboardingSteps;
    const el = await show(all);
    expect(el.querySelector("h3")?.textContent).toBe("You are ready");
    expect(el.textContent).toContain("5/5");
    expect(texts(el, "button")).toEqual(["Finish & hide this guide"]);
    expect(el.querySelector(".gs-unlocked-head")?.textContent).toBe(
      "Finishing the steps unlocked the full controls. None of them are required. They are there for when you want them:",
    );
    const entries = texts(el, ".gs-unlocked-list li");
    expect(entries).toHaveLength(6);
    expect(entries[0]).toBe(
      '"in __ d" on a topic — when it comes back. Type a number to pick a different day (e.g. "show me this again in 3 days").',
    );
    expect(el.querySelectorAll(".gs-hint")).toHaveLength(0);
  });
});

describe("finishing the guide", () => {
  it("stores done, keeps the steps, and later ticks change nothing", async () => {
    await startOnboardingGuide();
    await markOnboardingStep("start");
    let announced = 0;
    const count = () => announced++;
    window.addEventListener("quorvale:onboarding-guide", count);
    await finishOnboardingGuide();
    window.removeEventListener("quorvale:onboarding-guide", count);
    expect(announced).toBe(1);
    expect(await getSetting("onboarding_guide")).toBe("done");
    expect(await isOnboardingGuideActive()).toBe(false);
    expect((await readOnboardingSteps()).start).toBe(true);
    await markOnboardingStep("card");
    expect((await readOnboardingSteps()).card).toBe(false);
  });
});
