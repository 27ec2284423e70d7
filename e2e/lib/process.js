// The processes of a program a test launched: found by its binary and the
// data folder in its environment, and their memory as /proc reports it.

import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { appBinary } from "./app.js";

/** The pid of the program launched for this data folder. */
export function programPid(dataHome) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      if (cmd[0] !== appBinary()) continue;
      if (readFileSync(`/proc/${entry}/environ`, "utf8").includes(`XDG_DATA_HOME=${dataHome}\0`)) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

/** The web view's content processes of a program (WebKitWebProcess children). */
export function webProcessPids(parent) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, "utf8");
      if (Number(status.match(/^PPid:\s+(\d+)/m)?.[1]) !== parent) continue;
      if (readFileSync(`/proc/${entry}/cmdline`, "utf8").includes("WebKitWebProcess")) out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

export const statusKb = (pid, field) =>
  Number(readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+)`, "m"))?.[1] ?? 0);

/** Starts counting a process's peak resident memory afresh. */
export function resetPeak(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, "5");
}
