// @vitest-environment jsdom
// A drill over a tag's cards on the real host: rounds and texts by key and by
// button, the slider's guess back at 50 after Again, and nothing written.

import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { act } from "react";
import { useHarness } from "../../test/harness";
import { listCardsByTag } from "../stats/studyStats";
import { resetCollection } from "../testing/collection";
import { useDomRoot } from "../testing/domRoot";
import { DrillSession } from "./DrillSession";
import { drillKeyAction, newDrillDeck, shuffled } from "./drillDeck";

const harness = useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const cli = (sql: string) =>
  execFileSync("sqlite3", [join(harness.appDataDir, "collection.db"), sql], { encoding: "utf8" });
const dump = () => cli(".dump items topics review_log");

const key = (k: string) =>
  act(async () => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
  });

describe("drill session", () => {
  const dom = useDomRoot();
  let exited: number;

  beforeEach(async () => {
    await resetCollection();
    cli(`DELETE FROM tags; DELETE FROM object_tags;
      INSERT INTO tags(id, name) VALUES ('g', 'geo');
      INSERT INTO items(id, fields, due, state, reps) VALUES
        ('a', '{"front":"Capital of France?","back":"Paris"}', 1, 'review', 3),
        ('b', '{"front":"Capital of Peru?","back":"Lima"}', 2, 'review', 3),
        ('s', '{"kind":"slider","question":"Share of water?","target":71,"tolerance":5}', 3, 'review', 3);
      INSERT INTO object_tags(tag_id, object_type, object_id) VALUES ('g','item','a'), ('g','item','b'), ('g','item','s');`);
    exited = 0;
    await act(async () =>
      dom.root.render(
        <DrillSession title="geo" loadItems={() => listCardsByTag("g")} onExit={() => exited++} />,
      ),
    );
    await vi.waitFor(() => expect(dom.host.textContent).toContain("0/3 cleared"));
  });

  it("keys pressed faster than the view redraws each act on what the presses before them left", async () => {
    // Space then Enter (or 1) in one go, with no drawing between them.
    const burst = (...keys: string[]) =>
      act(async () => {
        for (const k of keys)
          window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
      });
    await burst(" ", "1");
    expect(dom.host.textContent).toContain("0/3 cleared");
    await burst(" ", "Enter", " ", "Enter", " ", "Enter");
    expect(dom.host.textContent).toContain("All 3 cleared 🎯");
    expect(dom.host.textContent).toContain("1 Again press total.");
  });

  it("three cards with one Again end after four rounds, the slider back at 50, nothing written", async () => {
    const before = dump();
    let rounds = 0;
    let again = false;
    while (!dom.host.textContent?.includes("cleared 🎯")) {
      const slider = dom.host.querySelector<HTMLInputElement>("input[aria-label='Your guess']");
      if (slider) {
        expect(slider.value).toBe("50");
        // Move the guess; an Again brings the card back with 50.
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
        await act(async () => {
          setter?.call(slider, "80");
          slider.dispatchEvent(new Event("input", { bubbles: true }));
        });
      }
      await key(" ");
      rounds++;
      if (slider && !again) {
        again = true;
        const button = [...dom.host.querySelectorAll("button")].find((b) =>
          b.textContent?.startsWith("Again"),
        );
        await act(async () => button?.click());
      } else await key("Enter");
      expect(rounds).toBeLessThan(10);
    }
    expect(rounds).toBe(4);
    expect(dom.host.textContent).toContain("All 3 cleared 🎯");
    expect(dom.host.textContent).toContain("1 Again press total.");
    expect(dump()).toBe(before);
    await key("Escape");
    expect(exited).toBe(1);
  });

  it("shows the empty state for a tag without cards", async () => {
    await act(async () =>
      dom.root.render(
        <DrillSession title="none" key="x" loadItems={async () => []} onExit={() => exited++} />,
      ),
    );
    await vi.waitFor(() => expect(dom.host.textContent).toContain('No cards in "none"'));
    expect(dom.host.textContent).toContain("Make some cards here to drill them.");
  });
});

describe("drill deck rules", () => {
  it.each([
    [" ", false, "reveal"],
    ["Enter", false, null],
    ["1", true, "again"],
    ["A", true, "again"],
    ["g", true, "got"],
    ["Enter", true, "got"],
    ["Escape", true, "exit"],
  ] as const)("key %j (revealed %s) does %s", (k, revealed, action) => {
    expect(drillKeyAction(k, revealed)).toBe(action);
  });

  it("shuffles every card exactly once", () => {
    let seed = 7;
    const random = () => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
    const cards = Array.from({ length: 50 }, (_, i) => i);
    const deck = newDrillDeck(cards, random);
    expect([...deck.cards].sort((a, b) => a - b)).toEqual(cards);
    expect(shuffled(cards, () => 0)).not.toEqual(cards);
    expect(deck.cards).not.toEqual(cards);
  });
});
