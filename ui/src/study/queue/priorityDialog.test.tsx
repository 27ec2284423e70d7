// @vitest-environment jsdom
// The priority dialog on the real host: an exact typed position within the
// 5,000-topic limit, and above it a refused position while band chips and
// schedule changes still save.

import { act } from "react";
import { dbExecute, dbSelect } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import { moveTopicInQueue } from "../scheduling/topicSchedule";
import { resetCollection } from "../testing/collection";
import { useDomRoot } from "../testing/domRoot";
import { PriorityDialog, type PriorityDialogTopic } from "./PriorityDialog";
import { topicQueuePosition } from "./queueLists";

useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function seedActive(n: number): Promise<void> {
  await dbExecute(
    `WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < $1)
     INSERT INTO topics(id, title, priority, due, state, a_factor, created, modified)
     SELECT printf('t%05d', x), 'topic ' || x, 0.2 + (x % 500) / 1000.0, 1000 + x, 'active', 2, 0, 0 FROM k`,
    [n],
  );
}

const topicOf = async (id: string): Promise<PriorityDialogTopic> =>
  (
    await dbSelect<PriorityDialogTopic>(
      "SELECT id, title, priority, a_factor, due FROM topics WHERE id = $1",
      [id],
    )
  )[0] as PriorityDialogTopic;

function setValue(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  setter?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

function field(host: HTMLElement, label: RegExp): HTMLInputElement {
  const l = [...host.querySelectorAll("label")].find((x) => label.test(x.textContent ?? ""));
  const input = l?.querySelector("input");
  if (!input) throw new Error(`no field ${label}`);
  return input;
}

function button(host: HTMLElement, text: string): HTMLButtonElement {
  const b = [...host.querySelectorAll("button")].find((x) => x.textContent === text);
  if (!b) throw new Error(`no button ${text}`);
  return b;
}

describe("priority dialog", () => {
  const dom = useDomRoot();
  let closed: boolean;

  async function open(id: string) {
    const topic = await topicOf(id);
    closed = false;
    await act(async () =>
      dom.root.render(
        <PriorityDialog
          topic={topic}
          onApply={async (patch) => {
            await moveTopicInQueue(id, patch);
          }}
          onClose={() => {
            closed = true;
          }}
        />,
      ),
    );
    await vi.waitFor(() =>
      expect(dom.host.textContent).not.toContain("Loading active-topic rank…"),
    );
  }

  beforeEach(resetCollection);

  it("moves a topic to a typed position when the queue holds at most 5,000 topics", async () => {
    await seedActive(300);
    await open("t00123");
    expect(dom.host.textContent).toContain("Position means rank among all active topics");
    const position = field(dom.host, /^Position \//);
    await act(async () => setValue(position, "7"));
    await act(async () => {
      position.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    await vi.waitFor(() => expect(dom.host.textContent).toContain("#7 of 300 active topics"));
    await act(async () => button(dom.host, "OK").click());
    await vi.waitFor(() => expect(closed).toBe(true));
    expect(await topicQueuePosition("t00123")).toEqual({ position: 7, total: 300 });
  });

  it("refuses a typed position over 6,000 active topics while a chip and the schedule still save", async () => {
    await seedActive(6_000);
    await open("t04321");
    const limitText =
      "Exact position editing is available for up to 5,000 active topics. Named importance presets still work for larger queues.";
    expect(dom.host.textContent).toContain(limitText);

    const before = await topicQueuePosition("t04321");
    const position = field(dom.host, /^Position \//);
    await act(async () => setValue(position, "1"));
    await act(async () => {
      position.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    expect(dom.host.querySelector("[role='alert']")?.textContent).toBe(limitText);
    expect(position.value).toBe(String(before?.position));

    await act(async () => button(dom.host, "High").click());
    await act(async () => setValue(field(dom.host, /^Next in \(days\)/), "3"));
    await act(async () => button(dom.host, "OK").click());
    await vi.waitFor(() => expect(closed).toBe(true));
    const saved = (
      await dbSelect<{ priority: number; interval: number; due: number }>(
        "SELECT priority, interval, due FROM topics WHERE id = 't04321'",
      )
    )[0];
    expect(saved?.priority).toBe(0.75);
    expect(saved?.interval).toBe(3);
    expect(new Date(saved?.due ?? 0).getHours()).toBe(12);
  });
});
