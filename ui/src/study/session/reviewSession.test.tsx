// @vitest-environment jsdom
// The review session on the real host: applying the priority dialog keeps
// the topic on screen without serving it a second time, and a failed undo
// gives nothing back, so the deck mix that picks the following elements is
// left as it was.

import { act } from "react";
import { setTransport } from "../../platform";
import { registerReviewActions } from "../../shell/keybindings";
import { setSetting } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import { addDeck, addTopic, resetCollection } from "../testing/collection";
import { useDomRoot } from "../testing/domRoot";
import ReviewSession from "./ReviewSession";

const harness = useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the review session", () => {
  const dom = useDomRoot();
  beforeAll(() => registerReviewActions());
  beforeEach(resetCollection);
  afterEach(() => setTransport(harness.transport));

  const shownTopic = () => dom.host.querySelector(".review-topic")?.getAttribute("data-topic-id");
  const click = (label: string) =>
    act(async () =>
      [...dom.host.querySelectorAll("button")]
        .find((b) => b.textContent?.trim().startsWith(label))
        ?.click(),
    );
  const keyDown = (key: string, shiftKey = false) =>
    act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true }));
    });

  it("serves the decks in turn after the priority dialog was applied", async () => {
    await setSetting("deck_mix_enabled", "true");
    await addDeck("A", 1);
    await addDeck("B", 1);
    await addTopic({ id: "a1", deck_id: "A", priority: 0.9 });
    await addTopic({ id: "a2", deck_id: "A", priority: 0.8 });
    await addTopic({ id: "b1", deck_id: "B", priority: 0.7 });
    await addTopic({ id: "b2", deck_id: "B", priority: 0.6 });
    await act(async () => dom.root.render(<ReviewSession onExit={() => undefined} />));
    await vi.waitFor(() => expect(shownTopic()).toBe("a1"));

    await keyDown("P", true);
    await vi.waitFor(() => expect(dom.host.textContent).toContain("Topic priority & schedule"));
    await vi.waitFor(() => {
      const ok = [...dom.host.querySelectorAll("button")].find((b) => b.textContent === "OK");
      expect(ok?.disabled).toBe(false);
    });
    await click("OK");
    await vi.waitFor(() => expect(dom.host.textContent).not.toContain("Topic priority & schedule"));
    expect(shownTopic()).toBe("a1");

    const served = [shownTopic()];
    for (let i = 0; i < 2; i++) {
      const before = shownTopic();
      await click("Next rep");
      await vi.waitFor(() => {
        expect(shownTopic()).toBeTruthy();
        expect(shownTopic()).not.toBe(before);
      });
      served.push(shownTopic());
    }
    // One served from each deck, then the tie between them goes to A again.
    expect(served).toEqual(["a1", "b1", "a2"]);
  });

  it("keeps the deck mix when an undo fails", async () => {
    await setSetting("deck_mix_enabled", "true");
    await addDeck("A", 1);
    await addDeck("B", 1);
    await addTopic({ id: "a1", deck_id: "A", priority: 0.9 });
    await addTopic({ id: "a2", deck_id: "A", priority: 0.8 });
    await addTopic({ id: "b1", deck_id: "B", priority: 0.7 });
    await addTopic({ id: "b2", deck_id: "B", priority: 0.6 });
    await act(async () => dom.root.render(<ReviewSession onExit={() => undefined} />));
    await vi.waitFor(() => expect(shownTopic()).toBe("a1"));
    await click("Next rep");
    await vi.waitFor(() => expect(shownTopic()).toBe("b1"));

    setTransport({
      invoke: (cmd, args) =>
        cmd === "sql_execute" && String(args.query).startsWith("UPDATE topics")
          ? Promise.reject("database is locked")
          : harness.transport.invoke(cmd, args),
      listen: (event, handler) => harness.transport.listen(event, handler),
    });
    for (let i = 0; i < 2; i++) {
      await keyDown("z");
      await vi.waitFor(() =>
        expect(dom.host.querySelector(".review-flash")?.textContent).toBe(
          "Couldn't undo: database is locked",
        ),
      );
    }
    setTransport(harness.transport);
    expect(shownTopic()).toBe("b1");
    await click("Next rep");
    // A and B served once each: the tie goes to A.
    await vi.waitFor(() => expect(shownTopic()).toBe("a2"));
  });
});
