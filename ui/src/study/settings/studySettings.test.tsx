// @vitest-environment jsdom
// The study sections of Settings on the real host, through the frame's
// settings model: what each control stores and what the stored values do.

import { act } from "react";
import { type AppSettings, type UpdateSetting, useSettings } from "../../shell/settings";
import { insertTopic } from "../../storage/repositories/topics";
import { getSettings, setSetting } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import { resetCollection } from "../testing/collection";
import { useDomRoot } from "../testing/domRoot";
import { BalanceSection, FsrsSection, IncrementalSection } from "./StudySettingsSections";
import { commitDayStart, commitMaxInterval } from "./studySettingsRules";

useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let flashed: string[] = [];
let frame: { settings: AppSettings; update: UpdateSetting } | null = null;

function Frame(props: { section: typeof FsrsSection }) {
  frame = useSettings();
  const Section = props.section;
  return (
    <Section
      settings={frame.settings}
      onUpdate={frame.update}
      flash={(t) => flashed.push(t)}
      progress={() => undefined}
    />
  );
}

const dom = useDomRoot();

/** Renders the section and waits for the stored settings to replace the defaults. */
async function mount(section: typeof FsrsSection) {
  await setSetting("theme", "light");
  await act(async () => dom.root.render(<Frame section={section} />));
  await vi.waitFor(() => expect(frame?.settings.theme).toBe("light"));
}

function input(label: string): HTMLInputElement {
  const el = dom.host.querySelector<HTMLInputElement>(`input[aria-label='${label}']`);
  if (!el) throw new Error(`no input ${label}`);
  return el;
}

async function type(el: HTMLInputElement, text: string, commit: "Enter" | "blur") {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  await act(async () => {
    setter?.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => {
    if (commit === "Enter")
      el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    else el.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
  });
}

const stored = async (key: string) => (await getSettings([key]))[key];

beforeEach(async () => {
  await resetCollection();
  flashed = [];
  frame = null;
});

describe("study settings", () => {
  it("clamps the maximum interval when committed: 10 stores 30, clearing stores 36500, 365 stays", async () => {
    await mount(FsrsSection);
    const field = input("Maximum interval");
    await type(field, "10", "Enter");
    await vi.waitFor(async () => expect(await stored("fsrs_max_interval")).toBe("30"));
    await type(field, "", "blur");
    await vi.waitFor(async () => expect(await stored("fsrs_max_interval")).toBe("36500"));
    await type(field, "365", "Enter");
    await vi.waitFor(async () => expect(await stored("fsrs_max_interval")).toBe("365"));
  });

  it("resets the FSRS parameters and custom weights", async () => {
    await setSetting("fsrs_weights", JSON.stringify(Array.from({ length: 21 }, () => 0.5)));
    await setSetting("fsrs_retention", "0.8");
    await mount(FsrsSection);
    const reset = [...dom.host.querySelectorAll("button")].find(
      (b) => b.textContent === "Reset all FSRS params to defaults",
    );
    await act(async () => reset?.click());
    await vi.waitFor(() => expect(flashed).toEqual(["FSRS parameters reset to defaults ✓"]));
    expect([await stored("fsrs_weights"), await stored("fsrs_retention")]).toEqual(["", "0.9"]);
    // The optimizer is mounted in the section.
    expect(dom.host.textContent).toMatch(/optimi[sz]/i);
  });

  it("randomness 0 makes every new topic take the centre A-Factor exactly", async () => {
    await mount(IncrementalSection);
    await vi.waitFor(() => expect(dom.host.textContent).toContain("±0.10"));
    const spread = input("A-Factor randomness");
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    await act(async () => {
      setter?.call(spread, "0");
      spread.dispatchEvent(new Event("input", { bubbles: true }));
      spread.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await vi.waitFor(() =>
      expect(dom.host.textContent).toContain("Off — every new topic is identical"),
    );
    await vi.waitFor(async () => expect(await stored("ir_a_factor_spread")).toBe("0"));
    const topics = await Promise.all([1, 2, 3].map((n) => insertTopic({ title: `t${n}` })));
    expect(topics.map((t) => t.a_factor)).toEqual([1.2, 1.2, 1.2]);
  });

  it("shows a Study-page limit above a slider's top as its real number, untouched until moved", async () => {
    await setSetting("review_daily_limit", "2000");
    await mount(BalanceSection);
    await vi.waitFor(() => expect(dom.host.textContent).toContain("2000 cards/day"));
    expect(input("Daily card limit").value).toBe("500");
    expect(await stored("review_daily_limit")).toBe("2000");
  });

  it.each([
    ["10", 30],
    ["", 36_500],
    ["abc", 36_500],
    ["99999", 36_500],
    ["365", 365],
  ])("maximum interval %j commits as %i", (text, value) => {
    expect(commitMaxInterval(text)).toBe(value);
  });

  it.each([
    ["0", 0],
    ["", 0],
    ["25", 23],
    ["7.8", 7],
  ])("day start %j commits as %i", (text, value) => {
    expect(commitDayStart(text)).toBe(value);
  });
});
