// Stream Deck round trip with the page runtime in the loop: a plug-in on
// loopback presses a command that changes nothing, the harness relays it to
// this page's runtime, the registry runs the handler and the answer goes back
// through stream_deck_bridge_respond. p50 and p99 over 10,000 presses, against
// a bare loopback echo of the same line. Prints figures; asserts nothing.

import { readFileSync } from "node:fs";
import { connect, createServer, type Socket } from "node:net";
import { join } from "node:path";
import { it } from "vitest";
import { setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { registerSemanticCommandHandlers } from "../src/stream_deck/registry";
import { startStreamDeckBridge } from "../src/stream_deck/runtime";

const PRESSES = 10_000;
const LINE = `${JSON.stringify({ type: "command", version: 1, requestId: "e", commandId: "global.openQuorvale" })}\n`;

/** Sends lines one at a time and times each answer. */
function lineClient(socket: Socket) {
  socket.setNoDelay(true);
  socket.setEncoding("utf8");
  let buffer = "";
  let waiting: ((line: string) => void) | null = null;
  socket.on("data", (chunk: string) => {
    buffer += chunk;
    for (let nl = buffer.indexOf("\n"); nl >= 0 && waiting; nl = buffer.indexOf("\n")) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      const w = waiting;
      waiting = null;
      w(line);
    }
  });
  const next = () =>
    new Promise<string>((resolve) => {
      const nl = buffer.indexOf("\n");
      if (nl >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        resolve(line);
      } else waiting = resolve;
    });
  return {
    next,
    async roundTrip(text: string): Promise<number> {
      const start = performance.now();
      socket.write(text);
      await next();
      return performance.now() - start;
    },
  };
}

function percentiles(samples: number[]) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q: number) =>
    sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] as number;
  return { p50: at(0.5), p99: at(0.99) };
}

const opened = (socket: Socket) =>
  new Promise<void>((resolve, reject) => socket.once("connect", resolve).once("error", reject));

async function echoFigures() {
  const server = createServer((s) => s.pipe(s));
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as { port: number };
  const socket = connect(port, "127.0.0.1");
  await opened(socket);
  const client = lineClient(socket);
  const samples: number[] = [];
  for (let i = 0; i < PRESSES; i++) samples.push(await client.roundTrip(LINE));
  socket.destroy();
  server.close();
  return percentiles(samples);
}

it("round trip through the page runtime against a loopback echo", async () => {
  const harness = startHarness();
  setTransport(harness.transport);
  const release = await startStreamDeckBridge();
  const off = registerSemanticCommandHandlers([
    { id: "global.openQuorvale", execute: () => undefined },
  ]);
  try {
    const { port, token } = JSON.parse(
      readFileSync(join(harness.appDataDir, "stream-deck-bridge.json"), "utf8"),
    );
    const socket = connect(port, "127.0.0.1");
    await opened(socket);
    const client = lineClient(socket);
    socket.write(
      `${JSON.stringify({ type: "hello", version: 1, requestId: "h", token, client: { name: "bench", version: "1" } })}\n`,
    );
    await client.next();
    await client.next();
    const press = (n: number) =>
      `${JSON.stringify({ type: "command", version: 1, requestId: `p${n}`, commandId: "global.openQuorvale" })}\n`;
    const roundTrip = async (n: number) => {
      const start = performance.now();
      socket.write(press(n));
      for (;;) if (JSON.parse(await client.next()).type === "response") break;
      return performance.now() - start;
    };
    for (let i = 0; i < 200; i++) await roundTrip(-i - 1);
    const samples: number[] = [];
    for (let i = 0; i < PRESSES; i++) samples.push(await roundTrip(i));
    socket.destroy();
    const ours = percentiles(samples);
    const echo = await echoFigures();
    console.log(
      `stream deck round trip through the page runtime, ${PRESSES} presses: p50 ${ours.p50.toFixed(2)} ms, ` +
        `p99 ${ours.p99.toFixed(2)} ms; bare loopback echo p50 ${echo.p50.toFixed(3)} ms, p99 ${echo.p99.toFixed(3)} ms; ` +
        `ratio p50 ${(ours.p50 / echo.p50).toFixed(1)}x, p99 ${(ours.p99 / echo.p99).toFixed(1)}x`,
    );
  } finally {
    off();
    release();
    setTransport(null);
    await harness.stop();
  }
});
