import { local, withTimeZone } from "../testing/timeZone";
import { newCardDue, parseNewCardDelayDays } from "./newCardDelay";
import {
  addDaysCalendar,
  daysUntil,
  dueAtNoonInDays,
  localDateKey,
  parseLocalDateKey,
  setDayStartHour,
  studyDayKey,
  studyDayStart,
  studyDayStartAfter,
} from "./studyDay";

afterEach(() => setDayStartHour(4));

describe("study day", () => {
  // Each row: zone, start hour, local time [y, m, d, h, min], expected key and start [y, m, d, h].
  const cases: [string, number, number[], string, number[]][] = [
    ["Europe/Berlin", 4, [2026, 3, 10, 2, 30], "2026-03-09", [2026, 3, 9, 4]],
    ["Europe/Berlin", 4, [2026, 3, 10, 4, 0], "2026-03-10", [2026, 3, 10, 4]],
    ["Europe/Berlin", 0, [2026, 3, 10, 0, 0], "2026-03-10", [2026, 3, 10, 0]],
    ["Europe/Berlin", 23, [2026, 1, 1, 22, 59], "2025-12-31", [2025, 12, 31, 23]],
    // The morning after the autumn change (03:00 -> 02:00 on 25 Oct 2026): 26 hours after
    // the previous start, a fixed day step would say 03:00 and still the old day.
    ["Europe/Berlin", 4, [2026, 10, 25, 3, 30], "2026-10-24", [2026, 10, 24, 4]],
    ["Europe/Berlin", 4, [2026, 10, 25, 4, 10], "2026-10-25", [2026, 10, 25, 4]],
    // Spring change (02:00 -> 03:00 on 29 Mar 2026).
    ["Europe/Berlin", 4, [2026, 3, 29, 4, 0], "2026-03-29", [2026, 3, 29, 4]],
    ["Europe/Berlin", 4, [2026, 3, 29, 3, 30], "2026-03-28", [2026, 3, 28, 4]],
    ["America/New_York", 4, [2026, 11, 1, 3, 59], "2026-10-31", [2026, 10, 31, 4]],
    ["America/New_York", 4, [2026, 11, 1, 4, 0], "2026-11-01", [2026, 11, 1, 4]],
    ["America/New_York", 4, [2026, 3, 8, 5, 0], "2026-03-08", [2026, 3, 8, 4]],
    ["Asia/Tokyo", 4, [2026, 6, 1, 1, 0], "2026-05-31", [2026, 5, 31, 4]],
  ];

  it.each(cases)("%s at hour %i: %j is in study day %s", (zone, hour, at, key, start) => {
    withTimeZone(zone, () => {
      setDayStartHour(hour);
      const [y, mo, d, h, mi] = at as [number, number, number, number, number];
      const t = local(y, mo, d, h, mi);
      const [sy, smo, sd, sh] = start as [number, number, number, number];
      expect(studyDayKey(t)).toBe(key);
      expect(studyDayStart(t)).toBe(local(sy, smo, sd, sh));
    });
  });

  it("steps study days on the calendar across a daylight-saving change", () => {
    withTimeZone("Europe/Berlin", () => {
      const saturday = local(2026, 10, 24, 4);
      // 25 hours long: the next start is 04:00 local, not 03:00.
      expect(studyDayStartAfter(saturday, 1)).toBe(local(2026, 10, 25, 4));
      expect(studyDayStartAfter(saturday, 1) - saturday).toBe(25 * 3_600_000);
      expect(studyDayStartAfter(local(2026, 3, 28, 4), 1) - local(2026, 3, 28, 4)).toBe(
        23 * 3_600_000,
      );
      // Every start in a run over both changes of the year keeps its hour and a new key.
      const keys = new Set<string>();
      for (let i = 0; i < 366; i++) {
        const start = studyDayStartAfter(local(2026, 1, 1, 4), i);
        expect(new Date(start).getHours()).toBe(4);
        keys.add(studyDayKey(start));
        expect(studyDayStart(start + 1)).toBe(start);
      }
      expect(keys.size).toBe(366);
    });
  });

  it("clamps and rounds the start hour", () => {
    withTimeZone("UTC", () => {
      const t = local(2026, 5, 5, 12);
      for (const [input, hour] of [
        [-3, 0],
        [30, 23],
        [6.6, 7],
        [Number.NaN, 4],
        [Number.POSITIVE_INFINITY, 4],
      ] as const) {
        setDayStartHour(input);
        expect(new Date(studyDayStart(t)).getHours()).toBe(hour);
      }
    });
  });
});

describe("date helpers", () => {
  it("formats and parses local date keys", () => {
    withTimeZone("America/New_York", () => {
      expect(localDateKey(local(812, 2, 3, 23, 59))).toBe("0812-02-03");
      expect(parseLocalDateKey("2026-11-01")).toBe(local(2026, 11, 1, 12));
      for (const bad of ["2026-02-30", "2026-1-01", "2026-01-01T00", " 2026-01-01", "x"]) {
        expect(parseLocalDateKey(bad)).toBeNull();
      }
    });
  });

  it("counts days until a due time and finds noon days ahead", () => {
    withTimeZone("Europe/Berlin", () => {
      const now = local(2026, 10, 24, 20);
      expect(daysUntil(now - 5 * 86_400_000, now)).toBe(0);
      expect(daysUntil(local(2026, 10, 26, 20), now)).toBe(2);
      expect(dueAtNoonInDays(1, now)).toBe(local(2026, 10, 25, 12));
      expect(dueAtNoonInDays(-4, now)).toBe(local(2026, 10, 24, 12));
      // A 1-day interval across the change keeps the wall-clock time.
      expect(addDaysCalendar(local(2026, 10, 24, 4, 30), 1)).toBe(local(2026, 10, 25, 4, 30));
      expect(addDaysCalendar(local(2026, 10, 24, 4, 30), 1.5)).toBe(local(2026, 10, 25, 16, 30));
    });
  });
});

describe("new-card delay", () => {
  it.each([
    ["", 1],
    ["0", 0],
    ["2.9", 2],
    ["45", 30],
    ["-2", 0],
    ["soon", 1],
  ])("parses %j as %i day(s)", (text, days) => {
    expect(parseNewCardDelayDays(text)).toBe(days);
  });

  it("is due at once, or at the start of the study day d days ahead", () => {
    withTimeZone("America/New_York", () => {
      const now = local(2026, 10, 31, 23);
      expect(newCardDue(now, "0")).toBe(now);
      expect(newCardDue(now, "")).toBe(local(2026, 11, 1, 4));
      expect(newCardDue(now, "3")).toBe(local(2026, 11, 3, 4));
      // Before the start hour the card belongs to the previous study day.
      expect(newCardDue(local(2026, 11, 1, 2), "1")).toBe(local(2026, 11, 1, 4));
    });
  });
});
