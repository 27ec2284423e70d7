// A private session bus with an unlocked gnome-keyring on it, for the tests
// of the OpenRouter key: both daemons are started here and stopped by their
// own process ids; nothing else on the machine is touched.

import { execFileSync, spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { sleep } from "./app.js";

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once("exit", resolve);
    process.kill(child.pid, "SIGTERM");
  });
}

export async function startKeyring() {
  const root = mkdtempSync(join(tmpdir(), "qv-e2e-keyring-"));
  const runtime = join(root, "run");
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  const env = { ...process.env, HOME: join(root, "home"), XDG_RUNTIME_DIR: runtime };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const bus = spawn(
    "dbus-daemon",
    ["--session", "--nofork", "--nopidfile", "--print-address=1", `--address=unix:path=${runtime}/bus`],
    { env, stdio: ["ignore", "pipe", "ignore"] },
  );
  const address = await new Promise((resolve, reject) => {
    let out = "";
    bus.stdout.setEncoding("utf8");
    bus.stdout.on("data", (c) => {
      out += c;
      if (out.includes("\n")) resolve(out.split("\n")[0].trim());
    });
    bus.once("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  env.DBUS_SESSION_BUS_ADDRESS = address;
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env,
    stdio: ["pipe", "ignore", "ignore"],
  });
  keyring.stdin.end("keyring-test-password");
  for (let i = 0; i < 200; i++) {
    const owned = execFileSync(
      "dbus-send",
      ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
      { env, encoding: "utf8" },
    );
    if (owned.includes("boolean true")) break;
    await sleep(50);
  }
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    lookup: () => {
      try {
        return execFileSync("secret-tool", ["lookup", "service", "com.quorvale.app", "account", "openrouter"], {
          env,
          encoding: "utf8",
        });
      } catch {
        return "";
      }
    },
    async stop() {
      await stop(keyring);
      await stop(bus);
      rmSync(root, { recursive: true, force: true });
    },
  };
}
