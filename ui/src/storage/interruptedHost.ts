// Test support: a host whose writes stop partway, for checking that a write
// cut short leaves the collection as it was. The host runs under a file-size
// limit: past it the kernel either ends the process (SIGXFSZ) or, with that
// signal ignored, refuses the write (EFBIG).

import { chmodSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTransport } from "../platform";
import { type Harness, startHarness, stdioBinary } from "../platform/stdioTransport";
import { closeCollection } from "./connection";

/** A host on `dataHome` whose writes stop at `limitKb`; with `ignoreSignal` they fail instead. */
export function startLimitedHarness(
  dataHome: string,
  limitKb: number,
  ignoreSignal: boolean,
): Harness {
  const script = join(dataHome, `limited-${ignoreSignal ? "refused" : "killed"}.sh`);
  writeFileSync(
    script,
    `#!/bin/bash\n${ignoreSignal ? "trap '' XFSZ\n" : ""}ulimit -c 0\nulimit -f ${limitKb}\nexec "${stdioBinary()}"\n`,
  );
  chmodSync(script, 0o755);
  const saved = process.env.QV_STDIO_BIN;
  process.env.QV_STDIO_BIN = script;
  try {
    return startHarness({ dataHome });
  } finally {
    process.env.QV_STDIO_BIN = saved;
  }
}

/** Runs `run` with the harness as the page's transport, then closes and stops it. */
export async function withHost<T>(harness: Harness, run: () => Promise<T>): Promise<T> {
  setTransport(harness.transport);
  try {
    return await run();
  } finally {
    await closeCollection().catch(() => undefined);
    setTransport(null);
    await harness.stop();
  }
}
