// @vitest-environment jsdom
// The saved playback place on the real host: nothing is saved before the
// medium is armed (ready and its opening jump landed), saves follow the
// distance from the last save in either direction, the stored endpoint
// survives them, and closing the reader saves where playback stands.

import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { dbSelect } from "../../storage/connection";
import { insertSource } from "../../storage/repositories/sources";
import { insertTopic } from "../../storage/repositories/topics";
import { useHarness } from "../../test/harness";
import type { ReaderTopic } from "../frame/readerTypes";
import { timeRootLocator } from "../locators/rootLocator";
import { useTimeRootPosition } from "./useTimeRootPosition";

useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const FILE = "/v/talk.mp4";

function Probe(props: {
  root: ReaderTopic;
  time: number;
  armed: boolean;
  expose?: (api: ReturnType<typeof useTimeRootPosition>) => void;
  readTime?: () => number;
}) {
  const api = useTimeRootPosition({
    autoPersistRootPosition: true,
    createLocator: (time, endpoint) => timeRootLocator("video-root", FILE, time, endpoint),
    currentTime: props.time,
    rootTopic: props.root,
    armed: props.armed,
    onTopicUpdated: () => undefined,
    readTime: props.readTime,
  });
  props.expose?.(api);
  return null;
}

const stored = async (id: string) =>
  JSON.parse(
    (await dbSelect<{ locator: string }>("SELECT locator FROM topics WHERE id = $1", [id]))[0]
      ?.locator ?? "null",
  );
const settle = () => new Promise((r) => setTimeout(r, 150));
/** The stored locator once it equals `expected` (writes run in the background). */
const eventually = (id: string, expected: object) =>
  vi.waitFor(async () => expect(await stored(id)).toEqual(expected), { timeout: 3000 });

describe("the saved playback place", () => {
  it("waits for the medium, saves by distance either way, keeps the endpoint, and saves on close", async () => {
    const source = await insertSource({ type: "video", title: "Talk", path: FILE });
    const root = (await insertTopic({
      source_id: source.id,
      locator: timeRootLocator("video-root", FILE, 40, 30),
    })) as ReaderTopic;
    const el = createRoot(document.createElement("div"));
    const show = (time: number, armed = true) =>
      act(async () => {
        el.render(<Probe root={root} time={time} armed={armed} />);
        await settle();
      });

    // Before the opening jump lands the player sits at 0: nothing is written.
    // It lands on the resume time, the endpoint, which counts as the last save.
    await show(0, false);
    await show(30, true);
    expect(await stored(root.id)).toEqual({
      file: FILE,
      kind: "video-root",
      position: 40,
      endpoint: 30,
    });

    await show(33.5);
    expect((await stored(root.id)).position).toBe(40);
    await show(35.01);
    await eventually(root.id, { file: FILE, kind: "video-root", position: 35.01, endpoint: 30 });
    // Its own save coming back does not count as a new start: no save until 5 s on.
    await show(39);
    expect((await stored(root.id)).position).toBe(35.01);
    await show(12);
    await eventually(root.id, { file: FILE, kind: "video-root", position: 12, endpoint: 30 });

    await show(14.5);
    await act(async () => {
      el.unmount();
      await settle();
    });
    await eventually(root.id, { file: FILE, kind: "video-root", position: 14.5, endpoint: 30 });
  });

  it("goes to a newly set endpoint, also when nothing was stored at the opening", async () => {
    const source = await insertSource({ type: "video", title: "Lecture", path: FILE });
    const cases = [
      { label: "an earlier endpoint", locator: timeRootLocator("video-root", FILE, 40, 30) },
      { label: "nothing stored", locator: null },
    ];
    for (const c of cases) {
      const root = (await insertTopic({ source_id: source.id, locator: c.locator })) as ReaderTopic;
      let api: ReturnType<typeof useTimeRootPosition> | null = null;
      const el = createRoot(document.createElement("div"));
      const show = (time: number) =>
        act(async () => {
          el.render(
            <Probe
              root={root}
              time={time}
              armed={true}
              expose={(a) => {
                api = a;
              }}
            />,
          );
          await settle();
        });
      await show(30);
      const current = () => api as unknown as ReturnType<typeof useTimeRootPosition>;
      await act(async () => {
        await current().persistRootPosition(75.5, true, 75.5);
      });
      expect(current().resumeTime(), c.label).toBe(75.5);
      expect(current().endpointTime, c.label).toBe(75.5);
      // An automatic save later keeps the endpoint as the place to go to.
      await show(90);
      expect(current().resumeTime(), c.label).toBe(75.5);
      await act(async () => {
        el.unmount();
        await settle();
      });
    }
  });

  it("keeps the place at close: the live time, written after every earlier save of the root", async () => {
    const source = await insertSource({ type: "video", title: "Seminar", path: FILE });
    const root = (await insertTopic({
      source_id: source.id,
      locator: timeRootLocator("video-root", FILE, 0),
    })) as ReaderTopic;
    const at = (position: number) => ({ file: FILE, kind: "video-root", position });

    // The player has already gone to 47 s when the reader closes; the last
    // render still says 30 s.
    const closing = createRoot(document.createElement("div"));
    await act(async () => {
      closing.render(<Probe root={root} time={30} armed={true} readTime={() => 47} />);
      await settle();
    });
    await eventually(root.id, at(30));
    await act(async () => {
      closing.unmount();
      await settle();
    });
    await eventually(root.id, at(47));

    // A reader saving twice (the second waits for the first) and another
    // reader of the same root saving right after: the newest save stays.
    const apis: ReturnType<typeof useTimeRootPosition>[] = [];
    const roots = [0, 1].map(() => createRoot(document.createElement("div")));
    await act(async () => {
      roots.forEach((r, i) => {
        r.render(
          <Probe
            root={root}
            time={47}
            armed={true}
            expose={(a) => {
              apis[i] = a;
            }}
          />,
        );
      });
      await settle();
    });
    const [older, newer] = apis;
    if (!older || !newer) throw new Error("both readers are shown");
    await act(async () => {
      await Promise.all([
        older.persistRootPosition(60),
        older.persistRootPosition(65),
        newer.persistRootPosition(70),
      ]);
    });
    expect(await stored(root.id)).toEqual(at(70));
    await act(async () => {
      for (const r of roots) r.unmount();
      await settle();
    });
  });
});
