// @vitest-environment jsdom
// The Weak Areas and Stats views on the real host: charts as named SVG
// images with a bar per day or bucket, quick period changes ending on the
// last one chosen, and "Re-activate" putting a repeated miss back.

import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { useHarness } from "../../test/harness";
import { resetCollection } from "../testing/collection";
import { useDomRoot } from "../testing/domRoot";
import AnalyticsArea from "./AnalyticsArea";
import MasteryArea from "./MasteryArea";
import { axisLabelWidth } from "./StatsCharts";

const harness = useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
const DAY = 86_400_000;
const cli = (sql: string) =>
  execFileSync("sqlite3", [join(harness.appDataDir, "collection.db"), sql], {
    encoding: "utf8",
  }).trim();

const dom = useDomRoot();
beforeEach(resetCollection);

const button = (text: string) => {
  const b = [...dom.host.querySelectorAll("button")].find((x) => x.textContent === text);
  if (!b) throw new Error(`no button ${text}`);
  return b;
};

describe("stats view", () => {
  it("shows named charts with a bar per day, and the last period chosen wins", async () => {
    const now = Date.now();
    cli(`WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < 200)
      INSERT INTO items(id, state, due, stability, reps, lapses, fields)
        SELECT 'c' || x, 'review', ${now} + x * ${DAY / 5}, x, 4, x % 3, '{"front":"F' || x || '"}' FROM k;
      WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < 600)
      INSERT INTO review_log(id, item_id, rating, review) SELECT 'r' || x, 'c' || (x % 200), 1 + x % 4, ${now} - x * ${DAY / 3} FROM k;`);
    dom.root.render(<AnalyticsArea />);
    await vi.waitFor(() =>
      expect(dom.host.querySelector("svg[aria-label^='Reviews per day']")).not.toBeNull(),
    );
    const daily = dom.host.querySelector("svg[aria-label^='Reviews per day']");
    expect(daily?.getAttribute("role")).toBe("img");
    expect(daily?.querySelectorAll("rect")).toHaveLength(30);
    expect(daily?.querySelector("rect title")?.textContent).toMatch(/^\d{4}-\d{2}-\d{2}: \d+$/);
    // No axis label reaches past either edge of its chart.
    for (const label of daily?.querySelectorAll("text") ?? []) {
      const x = Number(label.getAttribute("x"));
      const width = axisLabelWidth(label.textContent ?? "");
      const anchor = label.getAttribute("text-anchor");
      const left = anchor === "start" ? x : anchor === "end" ? x - width : x - width / 2;
      expect([label.textContent, left >= 0 && left + width <= 600]).toEqual([
        label.textContent,
        true,
      ]);
    }
    const forecast = dom.host.querySelector("svg[aria-label^='Cards due per day']");
    expect(forecast?.querySelectorAll("rect")).toHaveLength(31);
    await vi.waitFor(() =>
      expect(
        dom.host.querySelector("svg[aria-label^='Non-suspended cards']")?.querySelectorAll("rect"),
      ).toHaveLength(7),
    );

    // 7 days, then 1 year, then 30 days, without waiting in between.
    button("7 days").click();
    button("1 year").click();
    button("30 days").click();
    await new Promise((r) => setTimeout(r, 500));
    expect(dom.host.textContent).toContain("in 30 days");
    const total = cli(`SELECT COUNT(*) FROM review_log WHERE review >= ${Date.now() - 30 * DAY}`);
    const tile = [...dom.host.querySelectorAll(".stats-tile")].find((t) =>
      t.textContent?.startsWith("Reviews"),
    );
    expect(tile?.textContent).toContain(Number(total).toLocaleString());
    expect(
      dom.host.querySelector("svg[aria-label^='Reviews per day']")?.querySelectorAll("rect"),
    ).toHaveLength(30);
  });

  it("says there is nothing yet on an empty collection", async () => {
    dom.root.render(<AnalyticsArea />);
    await vi.waitFor(() =>
      expect(dom.host.textContent).toContain(
        "No data yet — start reviewing to see your stats here.",
      ),
    );
  });
});

describe("weak areas view", () => {
  it("re-activates a suspended repeated miss", async () => {
    cli(`INSERT INTO items(id, fields, lapses, queue_status) VALUES
      ('leech', '{"front":"Hard one"}', 9, 'suspended'), ('fine', '{"front":"Easy"}', 1, 'normal');`);
    dom.root.render(<MasteryArea />);
    await vi.waitFor(() => expect(dom.host.textContent).toContain("Hard one"));
    expect(dom.host.textContent).toContain("✕9");
    expect(dom.host.textContent).not.toContain("Easy");
    expect(dom.host.textContent).toContain("Cards you keep forgetting (≥8 lapses).");
    button("Re-activate").click();
    await vi.waitFor(() =>
      expect(cli("SELECT queue_status FROM items WHERE id = 'leech'")).toBe("normal"),
    );
    await vi.waitFor(() => expect(dom.host.textContent).not.toContain("Re-activate"));
  });
});
