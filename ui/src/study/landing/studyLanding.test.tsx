// @vitest-environment jsdom
// The Study page on the real host shows what is due before the automatic
// balancing that runs when it opens has finished.

import { act } from "react";
import { setTransport } from "../../platform";
import { useHarness } from "../../test/harness";
import { addTopic, resetCollection } from "../testing/collection";
import { useDomRoot } from "../testing/domRoot";
import StudyLanding from "./StudyLanding";

const harness = useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the Study page", () => {
  const dom = useDomRoot();
  beforeEach(resetCollection);
  afterEach(() => setTransport(harness.transport));

  it("shows its counts while the opening balance is still running", async () => {
    await addTopic({ id: "t1", due: Date.now() - 1000 });
    // The balancing's first step (the unbury count) is held until released.
    let release: (value: unknown) => void = () => undefined;
    const held = new Promise((resolve) => {
      release = resolve;
    });
    setTransport({
      invoke: async (cmd, args) => {
        if (cmd === "sql_select" && String(args.query).includes("queue_status = 'buried'"))
          await held;
        return harness.transport.invoke(cmd, args);
      },
      listen: (event, handler) => harness.transport.listen(event, handler),
    });
    await act(async () => dom.root.render(<StudyLanding />));
    try {
      await vi.waitFor(() => expect(dom.host.textContent).toContain("total due"), {
        timeout: 5000,
      });
      expect(dom.host.textContent).not.toContain("Counting…");
    } finally {
      await act(async () => release(null));
    }
  });
});
