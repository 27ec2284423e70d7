// The page runtime against the real host: enabling the bridge, answering a
// plug-in's command through the registry, publishing statuses, sharing one
// runtime between holders, and the catalogue being the host's own list.

import { readFileSync } from "node:fs";
import { connect, type Socket } from "node:net";
import { join } from "node:path";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { invoke, setTransport, type Transport } from "../platform";
import { useHarness } from "../test/harness";
import { SEMANTIC_COMMAND_CATALOGUE, streamDeckCommandEvent } from "./catalogue";
import { registerSemanticCommandHandlers } from "./registry";
import { type BridgeStatus, getStreamDeckBridgeStatus, startStreamDeckBridge } from "./runtime";

const harness = useHarness();

// The harness transport, counting the page's live listeners of relayed commands.
let commandListeners = 0;
beforeAll(() => {
  const inner = harness.transport;
  const counting: Transport = {
    ...inner,
    invoke: (cmd, args) => inner.invoke(cmd, args),
    listen(event, handler) {
      const off = inner.listen(event, handler);
      if (event !== streamDeckCommandEvent) return off;
      commandListeners++;
      let done = false;
      return () => {
        if (!done) commandListeners--;
        done = true;
        off();
      };
    },
  };
  setTransport(counting);
});

const cleanups: Array<() => void> = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()?.();
});

/** A plug-in connection reading JSON lines. */
class Plugin {
  private buffer = "";
  private lines: unknown[] = [];
  private waiters: Array<() => void> = [];
  constructor(private readonly socket: Socket) {
    socket.setEncoding("utf8");
    socket.on("data", (chunk: string) => {
      this.buffer += chunk;
      let nl = this.buffer.indexOf("\n");
      while (nl >= 0) {
        this.lines.push(JSON.parse(this.buffer.slice(0, nl)));
        this.buffer = this.buffer.slice(nl + 1);
        nl = this.buffer.indexOf("\n");
      }
      for (const w of this.waiters.splice(0)) w();
    });
  }

  static async pair(): Promise<Plugin> {
    const discovery = JSON.parse(
      readFileSync(join(harness.appDataDir, "stream-deck-bridge.json"), "utf8"),
    );
    const socket = connect(discovery.port, "127.0.0.1");
    await new Promise<void>((resolve, reject) =>
      socket.once("connect", resolve).once("error", reject),
    );
    const plugin = new Plugin(socket);
    cleanups.push(() => socket.destroy());
    plugin.send({
      type: "hello",
      version: 1,
      requestId: "h",
      token: discovery.token,
      client: { name: "Deck Plugin", version: "1.0", deviceName: "XL" },
    });
    expect(await plugin.next()).toMatchObject({ type: "hello", status: "accepted" });
    return plugin;
  }

  send(message: object) {
    this.socket.write(`${JSON.stringify(message)}\n`);
  }

  async next(ms = 5000): Promise<unknown> {
    const end = Date.now() + ms;
    while (this.lines.length === 0) {
      if (Date.now() > end) throw new Error("no line from the bridge");
      await new Promise<void>((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 50);
      });
    }
    return this.lines.shift();
  }
}

async function waitFor<T>(
  probe: () => Promise<T>,
  ok: (value: T) => boolean,
  ms = 5000,
): Promise<T> {
  const end = Date.now() + ms;
  let value = await probe();
  while (!ok(value) && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 20));
    value = await probe();
  }
  return value;
}

const enabled = () => getStreamDeckBridgeStatus().then((s: BridgeStatus) => s.enabled);

describe("catalogue and host", () => {
  it("are the same 33 ids: the host takes all of them and nothing else", async () => {
    const all = Object.fromEntries(
      SEMANTIC_COMMAND_CATALOGUE.map((d) => [d.id, { available: false, state: null }]),
    );
    await expect(
      invoke("stream_deck_bridge_publish_status", { statuses: all }),
    ).resolves.toBeNull();
    for (const id of ["global.openadd", "reader", "review.grade"]) {
      const one = { ...all, [id]: { available: false, state: null } };
      delete (one as Record<string, unknown>)["global.openQuorvale"];
      await expect(invoke("stream_deck_bridge_publish_status", { statuses: one })).rejects.toBe(
        "unknown command status",
      );
    }
    const ids = JSON.parse(readFileSync(join(__dirname, "semantic-command-ids.json"), "utf8"));
    expect(SEMANTIC_COMMAND_CATALOGUE.map((d) => d.id)).toEqual(ids);
  });
});

describe("bridge runtime", () => {
  it("enables the bridge, answers a plug-in through the registry and publishes changes", async () => {
    const release = await startStreamDeckBridge();
    cleanups.push(release);
    expect(await enabled()).toBe(true);
    const plugin = await Plugin.pair();
    const first = (await plugin.next()) as { commands: Record<string, { available: boolean }> };
    expect(Object.keys(first.commands)).toHaveLength(33);
    expect(first.commands["global.openAdd"]?.available).toBe(false);

    let presses = 0;
    const off = registerSemanticCommandHandlers([
      { id: "global.openAdd", execute: () => void presses++, state: () => "active" },
      { id: "global.openTools", execute: () => undefined },
    ]);
    cleanups.push(off);
    // Two registrations within 25 ms reach the plug-in as one status line.
    const published = (await plugin.next()) as {
      commands: Record<string, { available: boolean; state: unknown }>;
    };
    expect(published.commands["global.openAdd"]).toEqual({ available: true, state: "active" });
    expect(published.commands["global.openTools"]).toEqual({ available: true, state: null });

    plugin.send({ type: "command", version: 1, requestId: "press-1", commandId: "global.openAdd" });
    expect(await plugin.next()).toEqual({
      commandId: "global.openAdd",
      message: null,
      requestId: "press-1",
      state: "active",
      status: "accepted",
      type: "response",
      version: 1,
    });
    expect(presses).toBe(1);
    plugin.send({ type: "command", version: 1, requestId: "press-2", commandId: "review.undo" });
    expect(await plugin.next()).toMatchObject({
      status: "unavailable",
      message: "Undoable Study outcome",
    });
  });

  it("shares one runtime; release and immediate re-acquire end with exactly one, of the new generation", async () => {
    const opening = startStreamDeckBridge();
    const again = startStreamDeckBridge();
    const [first, second] = await Promise.all([opening, again]);
    expect(commandListeners).toBe(1);
    first();
    expect(await enabled()).toBe(true);
    second();
    const reacquired = startStreamDeckBridge(); // while the last stop is still running
    const release = await reacquired;
    expect(commandListeners).toBe(1);
    expect(await waitFor(enabled, (on) => on)).toBe(true);
    const plugin = await Plugin.pair();
    await plugin.next(); // status
    cleanups.push(
      registerSemanticCommandHandlers([{ id: "global.openStudy", execute: () => undefined }]),
    );
    await plugin.next();
    plugin.send({ type: "command", version: 1, requestId: "once", commandId: "global.openStudy" });
    expect(await plugin.next()).toMatchObject({ requestId: "once", status: "accepted" });
    release();
    release(); // a second call does nothing
    expect(await waitFor(enabled, (on) => !on)).toBe(false);
    expect(commandListeners).toBe(0);
  });

  it("gives a holder after a full release a fresh runtime", async () => {
    const abandoned = startStreamDeckBridge();
    (await abandoned)();
    const release = await startStreamDeckBridge();
    expect(commandListeners).toBe(1);
    release();
    expect(await waitFor(enabled, (on) => !on)).toBe(false);
    expect(commandListeners).toBe(0);
  });
});
