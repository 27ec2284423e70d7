// The harness transport against the real quorvale-stdio: a request the host
// cannot parse whole still settles the call that sent it, and the calls
// after it go on.

import { describe, expect, it } from "vitest";
import { useHarness } from "../test/harness";

const harness = useHarness();

describe("the harness transport", () => {
  it("settles a call whose request line the host cannot parse", async () => {
    // JSON.stringify writes a lone surrogate as "\ud800", which no strict
    // JSON parser accepts: the host answers under the line's id.
    const refused = harness.transport.invoke("app_version", { note: "\ud800" });
    await expect(refused).rejects.toBe("bad request line");
    await expect(harness.transport.invoke("no_such_command", {})).rejects.toBe(
      "Command no_such_command not found",
    );
  });
});
