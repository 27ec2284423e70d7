// @vitest-environment jsdom
// Saving, renaming and deleting a study plan ask through the program's own
// dialogs (the browser's prompt and confirm are never used), on the real host.

import { act } from "react";
import { useHarness } from "../../test/harness";
import { resetCollection } from "../testing/collection";
import { useDomRoot } from "../testing/domRoot";
import { PlanBuilderPanel } from "./PlanBuilderPanel";
import { listStudyPlans } from "./studyPlans";

useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("saved study plans", () => {
  const dom = useDomRoot();
  const messages: string[] = [];

  /** A button of the open dialog first, else of the panel. */
  const button = (label: string) => {
    const scope = dom.host.querySelector("[role='alertdialog']") ?? dom.host;
    const found = [...scope.querySelectorAll("button")].find(
      (b) => b.textContent?.trim() === label,
    );
    if (!found) throw new Error(`no button ${label}`);
    return found;
  };
  const click = (label: string) => act(async () => button(label).click());
  const typeName = (name: string) =>
    act(async () => {
      const input = dom.host.querySelector<HTMLInputElement>(".plan-name-field input");
      if (!input) throw new Error("no name field");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, name);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const names = async () => (await listStudyPlans()).map((p) => p.name);

  beforeEach(async () => {
    await resetCollection();
    messages.length = 0;
    window.prompt = () => {
      throw new Error("window.prompt used");
    };
    window.confirm = () => {
      throw new Error("window.confirm used");
    };
    await act(async () =>
      dom.root.render(
        <PlanBuilderPanel
          decks={[]}
          onStart={() => undefined}
          onApplyConfig={async () => null}
          onMessage={(m) => messages.push(m)}
        />,
      ),
    );
  });

  it("saves, renames and deletes through its own dialogs; cancel does nothing", async () => {
    await click("Save current");
    await click("Cancel");
    expect(await names()).toEqual([]);

    await click("Save current");
    await typeName("Morning");
    await click("Save");
    await vi.waitFor(async () => expect(await names()).toEqual(["Morning"]));
    await vi.waitFor(() => expect(messages).toContain('Saved "Morning"'));

    await vi.waitFor(() => button("Rename"));
    await click("Rename");
    await typeName("Evening");
    await click("Save");
    await vi.waitFor(async () => expect(await names()).toEqual(["Evening"]));
    // The panel shows the new name once it has read the plans again.
    await vi.waitFor(() =>
      expect(dom.host.querySelector(".study-plans-saved")?.textContent).toContain("Evening"),
    );

    await click("Delete");
    expect(dom.host.querySelector("[role='alertdialog']")?.textContent).toContain(
      'Delete "Evening"?',
    );
    await click("Delete");
    await vi.waitFor(async () => expect(await names()).toEqual([]));
    expect(messages).toEqual(['Saved "Morning"', "Renamed plan", "Deleted plan"]);
  });
});
