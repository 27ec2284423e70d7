// A collection file that is not a database: start-up ends on the error
// screen and the diagnostics log gains the storage start-up entry.

import { randomBytes } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";
import { useHarness } from "../test/harness";
import { readDiagnosticLog } from "./diagnostics";
import { runStartup } from "./startup";

const harness = useHarness();

it("ends in the error outcome and records storage_startup_failure", async () => {
  mkdirSync(harness.appDataDir, { recursive: true });
  writeFileSync(join(harness.appDataDir, "collection.db"), randomBytes(8192));

  expect(await runStartup()).toBe("error");

  const lines = (await readDiagnosticLog()).split("\n").filter(Boolean);
  expect(lines).toHaveLength(2);
  expect(JSON.parse(lines[1] ?? "")).toMatchObject({
    affectedArea: "storage_startup",
    message: "Collection startup failure",
    updater: null,
  });
});
