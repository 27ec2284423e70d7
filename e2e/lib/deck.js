// A Stream Deck plug-in for end-to-end tests: reads the discovery file the
// program wrote and speaks the bridge's line protocol over loopback.

import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";

export function readDiscovery(appDataDir) {
  return JSON.parse(readFileSync(join(appDataDir, "stream-deck-bridge.json"), "utf8"));
}

export class DeckClient {
  constructor(socket) {
    this.socket = socket;
    this.lines = [];
    this.waiters = [];
    this.buffer = "";
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => {
      this.buffer += chunk;
      for (let nl = this.buffer.indexOf("\n"); nl >= 0; nl = this.buffer.indexOf("\n")) {
        this.lines.push(JSON.parse(this.buffer.slice(0, nl)));
        this.buffer = this.buffer.slice(nl + 1);
      }
      for (const wake of this.waiters.splice(0)) wake();
    });
  }

  /** Connects and completes the hello; resolves with the paired client. */
  static async pair(appDataDir, client = { name: "Deck Plugin", version: "1.0", deviceName: "XL" }) {
    const { port, token } = readDiscovery(appDataDir);
    const socket = connect(port, "127.0.0.1");
    await new Promise((resolve, reject) => socket.once("connect", resolve).once("error", reject));
    const deck = new DeckClient(socket);
    deck.send({ type: "hello", version: 1, requestId: "hello", token, client });
    const reply = await deck.next();
    if (reply.status !== "accepted") throw new Error(`hello refused: ${JSON.stringify(reply)}`);
    return deck;
  }

  send(message) {
    this.socket.write(`${JSON.stringify(message)}\n`);
  }

  /** The next line, or the first one matching `predicate`, within `ms`. */
  async next(predicate = () => true, ms = 10000) {
    const end = Date.now() + ms;
    for (;;) {
      const i = this.lines.findIndex(predicate);
      if (i >= 0) return this.lines.splice(i, 1)[0];
      if (Date.now() > end) throw new Error("no matching line from the bridge");
      await new Promise((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 100);
      });
    }
  }

  /** Presses a command and resolves with its response line. */
  async press(commandId, requestId) {
    this.send({ type: "command", version: 1, requestId, commandId });
    return this.next((l) => l.type === "response" && l.requestId === requestId);
  }

  close() {
    this.socket.destroy();
  }
}
