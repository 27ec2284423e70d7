// @vitest-environment jsdom
// The card views across the reveal: what the learner did before it (a
// slider guess, a typed answer, a chosen option) is still there to be judged
// after it, and the drill's plainer presentation of some kinds.

import { act } from "react";
import { dbExecute, openCollection } from "../../storage/connection";
import { getTemplate, insertTemplate } from "../../storage/repositories/templates";
import { useHarness } from "../../test/harness";
import { useDomRoot } from "../testing/domRoot";
import { CardView, type CardViewMode } from "./CardView";

// The Markdown renderer loads its math fonts through the host.
useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const row = (fields: object, extra: Partial<{ template_id: string }> = {}) => ({
  id: "c1",
  fields: JSON.stringify(fields),
  template_id: extra.template_id ?? null,
  locator: null,
});

function setValue(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  setter?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

describe("card views across the reveal", () => {
  const dom = useDomRoot();
  const draw = (fields: object, revealed: boolean, mode: CardViewMode = "review") =>
    act(async () =>
      dom.root.render(<CardView row={row(fields)} revealed={revealed} mode={mode} />),
    );

  it("judges the slider guess made before the reveal", async () => {
    const slider = { kind: "slider", question: "Share of water?", target: 71, tolerance: 5 };
    await draw(slider, false);
    const range = dom.host.querySelector<HTMLInputElement>("input[type='range']");
    await act(async () => setValue(range as HTMLInputElement, "73"));
    await draw(slider, true);
    expect(dom.host.textContent).toContain("Your guess: 73%");
    expect(dom.host.textContent).toContain("✓ Within range");
  });

  it("judges the typed answer and marks a wrong choice after the reveal", async () => {
    const typed = { kind: "type", prompt: "Capital of Peru?", answer: "Lima" };
    await draw(typed, false);
    const input = dom.host.querySelector<HTMLInputElement>("input[aria-label='Type your answer']");
    await act(async () => setValue(input as HTMLInputElement, "  lima "));
    await draw(typed, true);
    expect(dom.host.querySelector(".card-right")?.textContent).toContain("✓");

    const choice = { kind: "choice", prompt: "2 + 2?", options: ["3", "4"], correctIndex: 1 };
    await act(async () =>
      dom.root.render(<CardView key="c2" row={{ ...row(choice), id: "c2" }} revealed={false} />),
    );
    const options = () => [...dom.host.querySelectorAll(".card-option")];
    await act(async () => (options()[0] as HTMLButtonElement).click());
    await act(async () =>
      dom.root.render(<CardView key="c2" row={{ ...row(choice), id: "c2" }} revealed />),
    );
    expect(
      options().map((o) => o.className.match(/card-option-(correct|incorrect)/)?.[1] ?? null),
    ).toEqual(["incorrect", "correct"]);
  });

  it("marks the revealed cloze answer", async () => {
    await draw({ kind: "cloze", text: "Water boils at {{c1::100}} °C." }, true);
    await vi.waitFor(
      () => expect(dom.host.querySelector(".cloze-answer")?.textContent).toBe("100"),
      // The Markdown renderer loads on first use.
      { timeout: 10_000 },
    );
  });

  it.each([
    [
      "a typed answer is shown without a verdict",
      { kind: "type", prompt: "Capital of Peru?", answer: "Lima" },
      ["Lima"],
      ["Your answer", "✗"],
    ],
    [
      "a template card shows its stored sides",
      {
        kind: "template",
        templateId: "t1",
        values: { a: "x" },
        front: "Stored front",
        back: "Stored back",
      },
      ["Stored front", "Stored back"],
      [],
    ],
    ["a card without fields is an empty card", {}, ["(empty card)"], ["(empty item)"]],
  ])("in the drill, %s", async (_name, fields, shown, hidden) => {
    await draw(fields, true, "drill");
    for (const text of shown) expect(dom.host.textContent).toContain(text);
    for (const text of hidden) expect(dom.host.textContent).not.toContain(text);
  });

  it("surrounds a text card with the flashcard reading settings", async () => {
    await draw({ front: "Q", back: "A" }, false);
    expect(dom.host.querySelector("button[title='Flashcard reading settings']")).not.toBeNull();
    expect((dom.host.querySelector(".card-shell") as HTMLElement).style.fontSize).not.toBe("");
  });

  it("reads a template card's template once however often the card is drawn", async () => {
    await openCollection();
    const template = await insertTemplate({
      name: "Capital",
      fields: [{ name: "country", type: "text" }],
      front: "Capital of {{country}}?",
      back: "See {{country}}",
    });
    const fields = { kind: "template", templateId: template.id, values: { country: "Peru" } };
    const card = () => <CardView row={row(fields)} revealed={false} />;
    await act(async () => dom.root.render(card()));
    await vi.waitFor(() => expect(dom.host.textContent).toContain("Capital of Peru?"), {
      timeout: 10_000,
    });
    // The template changes while the card is on screen; drawing the card
    // again (as a countdown does, with a fresh row each time) keeps what it read.
    await dbExecute("UPDATE templates SET front = $1 WHERE id = $2", [
      "Changed {{country}}",
      template.id,
    ]);
    for (let i = 0; i < 3; i++) await act(async () => dom.root.render(card()));
    await getTemplate(template.id);
    await act(async () => undefined);
    expect(dom.host.textContent).toContain("Capital of Peru?");
    expect(dom.host.textContent).not.toContain("Changed");
  });
});
