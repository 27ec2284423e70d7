// @vitest-environment jsdom
// The Queue's "New topic" form with a picture, on the real host: when saving
// the picture fails, pressing "Create topic" again makes exactly one topic
// with its picture.

import { act } from "react";
import { setTransport } from "../../platform";
import { dbSelect } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import { resetCollection } from "../testing/collection";
import { useDomRoot } from "../testing/domRoot";
import { AddTopicForm } from "./QueueTopicPanels";

const harness = useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A 1x1 PNG.
const PNG =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

describe("the new-topic form", () => {
  const dom = useDomRoot();
  beforeEach(resetCollection);
  afterEach(() => setTransport(harness.transport));

  it("saves the picture before the topic, so a retry after a failed save leaves one topic", async () => {
    let created = 0;
    await act(async () =>
      dom.root.render(<AddTopicForm onCreated={() => created++} onCancel={() => undefined} />),
    );
    const title = dom.host.querySelector<HTMLInputElement>("input[aria-label='Title']");
    const file = dom.host.querySelector<HTMLInputElement>(".queue-add > input[type='file']");
    if (!title || !file) throw new Error("the form did not draw");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(title, "Map");
      title.dispatchEvent(new Event("input", { bubbles: true }));
      const bytes = Uint8Array.from(atob(PNG), (c) => c.charCodeAt(0));
      Object.defineProperty(file, "files", {
        value: [new File([bytes], "map.png", { type: "image/png" })],
      });
      file.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await vi.waitFor(() => expect(dom.host.querySelector(".queue-image-drop img")).not.toBeNull());

    let failSave = true;
    setTransport({
      invoke: (cmd, args) =>
        cmd === "save_media_file" && failSave
          ? Promise.reject("No space left on device (os error 28)")
          : harness.transport.invoke(cmd, args),
      listen: (event, handler) => harness.transport.listen(event, handler),
    });
    const createButton = () =>
      [...dom.host.querySelectorAll("button")].find((b) => b.textContent === "Create topic");
    await act(async () => createButton()?.click());
    await vi.waitFor(() => expect(dom.host.textContent).toContain("No space left on device"));
    expect(await dbSelect("SELECT id FROM topics")).toEqual([]);

    failSave = false;
    await act(async () => createButton()?.click());
    await vi.waitFor(() => expect(created).toBe(1));
    const rows = await dbSelect<{ title: string; images: number }>(
      "SELECT t.title, (SELECT COUNT(*) FROM media m WHERE m.owner_id = t.id AND m.kind = 'image') AS images FROM topics t",
    );
    expect(rows).toEqual([{ title: "Map", images: 1 }]);
  });
});
