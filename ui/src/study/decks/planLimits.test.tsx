// @vitest-environment jsdom
// Applying a plan's daily limits through the frame's settings model: the
// frame's own settings object follows, and the settings table holds them.

import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { type AppSettings, type UpdateSetting, useSettings } from "../../shell/settings";
import { getSettings } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import { resetCollection } from "../testing/collection";
import { DEFAULT_POMODORO, type StudyPlanConfig, writePlanLimits } from "./studyPlans";

useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const config: StudyPlanConfig = {
  version: 1,
  plan: { mode: "percent", blocks: [], pomodoro: DEFAULT_POMODORO },
  dailyItemLimit: 40.7,
  dailyNewItemLimit: 12,
  dailyTopicLimit: -5,
};

let frame: { settings: AppSettings; update: UpdateSetting } | null = null;

/** Holds the frame's settings model, as the application frame does. */
function Frame() {
  frame = useSettings();
  return null;
}

describe("a plan's daily limits", () => {
  let root: Root;

  beforeEach(async () => {
    await resetCollection();
    root = createRoot(document.createElement("div"));
    await act(async () => root.render(<Frame />));
    // The stored settings replace the defaults once loaded.
    const defaults = frame?.settings;
    await vi.waitFor(() => expect(frame?.settings).not.toBe(defaults));
  });
  afterEach(() => act(() => root.unmount()));

  it("reach the frame's settings object and the settings table together", async () => {
    const update = frame?.update;
    if (!update) throw new Error("the frame's settings did not mount");
    await act(() => writePlanLimits(config, update));
    expect([
      frame?.settings.dailyItemLimit,
      frame?.settings.dailyNewItemLimit,
      frame?.settings.dailyTopicLimit,
    ]).toEqual([40, 12, 0]);
    expect(
      await getSettings([
        "review_daily_limit",
        "review_daily_new_item_limit",
        "review_daily_topic_limit",
      ]),
    ).toEqual({
      review_daily_limit: "40",
      review_daily_new_item_limit: "12",
      review_daily_topic_limit: "0",
    });
  });
});
