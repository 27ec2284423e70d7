import { focusClock, planBlockLabel } from "./reviewRules";
import { aFactorToSave, topicBarView } from "./topicBar";

const NOW = Date.UTC(2026, 2, 10, 12);

describe("the topic bar", () => {
  it.each([
    {
      what: "nothing typed: the automatic interval",
      topic: { interval: 4, a_factor: 2 },
      draft: { days: "", aFactor: "" },
      view: { comesBackDays: 8, daysField: "8", explicitDays: undefined },
    },
    {
      what: "a first pass without an A-Factor takes 3.5",
      topic: { interval: null, a_factor: null },
      draft: { days: "", aFactor: "" },
      view: { comesBackDays: 4, daysField: "4", explicitDays: undefined },
    },
    {
      what: "typed days teach the shown interval and are sent",
      topic: { interval: 4, a_factor: 2 },
      draft: { days: "10", aFactor: "" },
      view: { comesBackDays: 10, daysField: "10", explicitDays: 10 },
    },
    {
      what: "typed days past the A-Factor's bound are shown and sent as typed",
      topic: { interval: 4, a_factor: 2 },
      draft: { days: "100", aFactor: "" },
      view: { comesBackDays: 100, daysField: "100", explicitDays: 100 },
    },
    {
      what: "typed days on a first pass are shown and sent as typed",
      topic: { interval: 0, a_factor: 2 },
      draft: { days: "10", aFactor: "" },
      view: { comesBackDays: 10, daysField: "10", explicitDays: 10 },
    },
    {
      what: "days that are no positive number are shown but send nothing",
      topic: { interval: 4, a_factor: 2 },
      draft: { days: "0", aFactor: "" },
      view: { comesBackDays: 8, daysField: "0", explicitDays: undefined },
    },
    {
      what: "a typed A-Factor: interval x A, rounded",
      topic: { interval: 3, a_factor: 2 },
      draft: { days: "", aFactor: "2.5" },
      view: { comesBackDays: 8, daysField: "8", explicitDays: 8 },
    },
    {
      what: "a typed A-Factor is held to 1.1..9",
      topic: { interval: 2, a_factor: 2 },
      draft: { days: "", aFactor: "50" },
      view: { comesBackDays: 18, daysField: "18", explicitDays: 18 },
    },
    {
      what: "a typed A-Factor on a first pass: the days it shows are the days it sends",
      topic: { interval: 0, a_factor: 2 },
      draft: { days: "", aFactor: "4.4" },
      view: { comesBackDays: 4, daysField: "4", explicitDays: 4 },
    },
  ])("$what", ({ topic, draft, view }) => {
    expect(topicBarView(topic, NOW, draft)).toEqual(view);
  });

  it.each([
    { stored: 2, typed: "", save: null },
    { stored: 2, typed: "2.0005", save: null },
    { stored: 2, typed: "2.01", save: 2.01 },
    { stored: 2, typed: "0.5", save: 1.1 },
    { stored: null, typed: "3.5", save: 3.5 },
    { stored: 2, typed: "-1", save: null },
  ])("saves a typed A-Factor $typed over $stored: $save", ({ stored, typed, save }) => {
    expect(aFactorToSave({ interval: 1, a_factor: stored }, { days: "", aFactor: typed })).toBe(
      save,
    );
  });
});

describe("top bar texts", () => {
  const block = (minuteCap: number, cardCap: number) => ({
    target: { kind: "deck" as const, label: "Spanish" },
    minuteCap,
    cardCap,
  });

  it.each([
    [block(0, 0), "Spanish"],
    [block(25, 0), "Spanish (25 min)"],
    [block(0, 40), "Spanish (40 reps)"],
    [block(25, 40), "Spanish (25 min / 40 reps)"],
  ])("labels a plan block with its caps", (b, label) => {
    expect(planBlockLabel(b)).toBe(label);
  });

  it.each([
    [25 * 60_000, "25:00"],
    [61_001, "1:02"],
    [9_000, "0:09"],
    [0, "0:00"],
    [-5, "0:00"],
  ])("shows %i ms of focus left as %s", (ms, text) => {
    expect(focusClock(ms)).toBe(text);
  });
});
