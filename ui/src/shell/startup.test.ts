// The page's start-up against the real host: stored keyboard overrides are
// in force before the frame exists, and a host without the release
// smoke-test command starts normally.

import { describe, expect, it, vi } from "vitest";
import { useHarness } from "../test/harness";

const harness = useHarness();

describe("runStartup", () => {
  it("opens the collection and applies the overrides stored before launch", async () => {
    // A previous run stored an override for the palette key.
    const settings = await import("../storage/settings");
    await settings.setSetting("keybinding_overrides", '{"global.commandPalette":"Ctrl+p"}');

    // A new page: fresh modules on the same host.
    vi.resetModules();
    const platform = await import("../platform");
    platform.setTransport(harness.transport);
    const { runStartup } = await import("./startup");
    const kb = await import("./keybindings");

    expect(await runStartup()).toBe("ready");
    kb.registerGlobalActions();
    expect(kb.getAction("global.commandPalette")?.key).toBe("Ctrl+p");
    expect(kb.findActionForKey("Ctrl+k", [])).toBeUndefined();
  });
});
