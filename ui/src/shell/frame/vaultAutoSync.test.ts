// The vault auto-sync's start at idle: a module that fails to load or start
// is logged, not thrown into the page; leaving before the module arrives
// starts nothing; leaving after stops what was started.

import { startVaultAutoSyncWhenIdle } from "./vaultAutoSync";

/** Runs the idle work at once, as the page does when it has nothing else to do. */
const now = (run: () => void) => {
  run();
  return () => undefined;
};
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the vault auto-sync start", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["the module fails to load", () => Promise.reject(new Error("chunk missing"))],
    [
      "the start throws",
      () =>
        Promise.resolve({
          startObsidianAutoSync: () => {
            throw new Error("no watcher");
          },
        }),
    ],
  ])("logs the failure when %s", async (_case, load) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    startVaultAutoSyncWhenIdle(load, now);
    await settle();
    expect(warn).toHaveBeenCalledWith("[obsidian] auto-sync startup failed:", expect.any(Error));
  });

  it("starts nothing when left before the module arrives, and stops what it started", async () => {
    const stop = vi.fn();
    const start = vi.fn(() => stop);
    startVaultAutoSyncWhenIdle(() => Promise.resolve({ startObsidianAutoSync: start }), now)();
    await settle();
    expect(start).not.toHaveBeenCalled();

    const leave = startVaultAutoSyncWhenIdle(
      () => Promise.resolve({ startObsidianAutoSync: start }),
      now,
    );
    await settle();
    expect(start).toHaveBeenCalledTimes(1);
    leave();
    expect(stop).toHaveBeenCalledTimes(1);
  });
});
