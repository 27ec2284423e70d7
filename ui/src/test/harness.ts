// Vitest helper: one quorvale-stdio process per test file, installed as the
// page's transport, with its own temporary data folder.

import { afterAll } from "vitest";
import { setTransport } from "../platform";
import { type Harness, type HarnessOptions, startHarness } from "../platform/stdioTransport";

export function useHarness(options: HarnessOptions = {}): Harness {
  const harness = startHarness(options);
  setTransport(harness.transport);
  afterAll(async () => {
    setTransport(null);
    await harness.stop();
  });
  return harness;
}
