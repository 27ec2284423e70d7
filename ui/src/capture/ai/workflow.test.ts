// One OCR run against the real host without a keyring: it stops with the
// credential store's line before any picture is made or anything is sent.

import { describe, expect, it } from "vitest";
import { useHarness } from "../../test/harness";
import { useOpenRouterMock } from "../../test/openRouterMock";
import { runOcrWorkflow } from "./workflow";

useHarness({ env: { DBUS_SESSION_BUS_ADDRESS: undefined, XDG_RUNTIME_DIR: undefined } });
const mock = useOpenRouterMock();

describe("OCR run without a keyring", () => {
  it("stops with the clear line; no picture, no request", async () => {
    let pictures = 0;
    const outcome = await runOcrWorkflow({
      scope: "region",
      model: "",
      promptPresetId: "general",
      isStrongerRerun: false,
      picture: async () => {
        pictures += 1;
        return "data:image/png;base64,AA==";
      },
      confirm: async () => true,
      flash: () => undefined,
      signal: new AbortController().signal,
    });
    expect(outcome.kind).toBe("stopped");
    expect(outcome.kind === "stopped" && outcome.message).toMatch(
      /^credential store: no system keyring is running: /,
    );
    expect(pictures).toBe(0);
    expect(await mock.log()).toEqual([]);
  });
});
