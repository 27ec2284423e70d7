// @vitest-environment jsdom
// A screen that failed to render recovers when the frame moves to another
// area: the boundary is keyed by the area, so leaving Study clears its error
// instead of showing "Couldn't load Study" over the next area too.

import { act } from "react";
import { useDomRoot } from "../study/testing/domRoot";
import { ErrorBoundary } from "./ErrorBoundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Area({ name, broken }: { name: string; broken: boolean }) {
  if (broken) throw new Error(`${name} failed`);
  return <p>{name} shown</p>;
}

describe("the area error boundary", () => {
  const dom = useDomRoot();
  beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  const show = (area: string, broken: boolean) =>
    act(() =>
      dom.root.render(
        <ErrorBoundary resetKey={area} label={area}>
          <Area name={area} broken={broken} />
        </ErrorBoundary>,
      ),
    );

  it("shows the recovery screen, then the next area once the area changes", async () => {
    await show("Study", true);
    expect(dom.host.querySelector("[role=alert] h1")?.textContent).toBe("Couldn't load Study");
    // The same area drawn again keeps the recovery screen until asked.
    await show("Study", false);
    expect(dom.host.querySelector("[role=alert]")).not.toBeNull();
    await show("Contents", false);
    expect(dom.host.textContent).toBe("Contents shown");
  });
});
