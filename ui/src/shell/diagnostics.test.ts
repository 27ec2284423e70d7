// Diagnostics entries built by the page, and one trip through the real host.

import { describe, expect, it } from "vitest";
import { useHarness } from "../test/harness";
import {
  diagnosticArea,
  diagnosticEntry,
  diagnosticFrames,
  readDiagnosticLog,
  recordDiagnostic,
} from "./diagnostics";

function errorWithStack<E extends Error>(error: E, stack: string): E {
  error.stack = stack;
  return error;
}

describe("diagnosticFrames", () => {
  it("reads V8 frames after the header, dropping async and new, skipping anonymous ones", () => {
    const error = errorWithStack(
      new TypeError("x is not a function"),
      [
        "TypeError: x is not a function",
        "    at App.render (quorvale://app/assets/index.js:1:2)",
        "    at async loadSettings (quorvale://app/assets/index.js:3:4)",
        "    at new Widget (quorvale://app/assets/index.js:5:6)",
        "    at Object.<anonymous> (quorvale://app/assets/index.js:7:8)",
        "    at quorvale://app/assets/index.js:9:10",
        "    at bareName",
      ].join("\n"),
    );
    expect(
      diagnosticFrames(error, "\n    at SettingsArea (x.js:1:1)\n    at ErrorBoundary"),
    ).toEqual([
      "App.render",
      "loadSettings",
      "Widget",
      "bareName",
      "SettingsArea",
      "ErrorBoundary",
    ]);
  });

  it("reads WebKit frames written as name@url:line:column, which come without a header", () => {
    const error = errorWithStack(
      new Error("boom"),
      [
        "render@quorvale://app/assets/index.js:12:345",
        "Settings.render@quorvale://app/assets/index.js:1:2",
        "@quorvale://app/assets/index.js:1:2",
        "global code@quorvale://app/assets/index.js:1:1",
        "promiseReactionJob@[native code]",
        "[native code]",
      ].join("\n"),
    );
    const componentStack =
      "\nSettingsArea@quorvale://app/assets/SettingsArea.js:1:200\nSuspense@unknown:0:0";
    expect(diagnosticFrames(error, componentStack)).toEqual([
      "render",
      "Settings.render",
      "promiseReactionJob",
      "SettingsArea",
      "Suspense",
    ]);
  });

  it("keeps message text out", () => {
    const v8 = errorWithStack(new Error("mail a@b.c"), "Error: mail a@b.c\n    at send (x.js:1:1)");
    expect(diagnosticFrames(v8)).toEqual(["send"]);
    // A stack that starts with the message but is no known header yields nothing.
    const odd = errorWithStack(new Error("mail a@b.c"), "mail a@b.c\nsend@x.js:1:1");
    expect(diagnosticFrames(odd)).toEqual([]);
    expect(diagnosticFrames("thrown text", null)).toEqual([]);
  });

  it("stops after 24 frames", () => {
    const lines = Array.from({ length: 30 }, (_, i) => `f${i}@x.js:1:1`);
    const error = errorWithStack(new Error(""), lines.join("\n"));
    const frames = diagnosticFrames(error);
    expect(frames).toHaveLength(24);
    expect(frames.at(-1)).toBe("f23");
  });
});

describe("diagnosticEntry", () => {
  it.each([
    ["Weak Areas", "weak_areas"],
    [" welcome screen ", "welcome"],
    ["image occlusion editor", "image_occlusion"],
    ["Storage Startup", "storage_startup"],
    ["Stats", "stats"],
    ["Somewhere", "app"],
  ])("maps the label %j to the area %s", (label, area) => {
    expect(diagnosticArea(label)).toBe(area);
  });

  it.each([
    [new RangeError("r"), "RangeError"],
    [Object.assign(new Error("e"), { name: "NotAllowedError" }), "Error"],
    ["text", "NonErrorThrow"],
    [{ message: "plain object" }, "NonErrorThrow"],
  ])("gives %o the error kind %s", (error, kind) => {
    expect(diagnosticEntry({ event: "render_failure", area: "app", error }).errorKind).toBe(kind);
  });

  it("sends the updater state only when given", () => {
    const plain = diagnosticEntry({ event: "render_failure", area: "app", error: "x" });
    expect("updater" in plain).toBe(false);
    const updater = { event: "check_failed", channel: "beta" };
    expect(
      diagnosticEntry({ event: "updater_check_failure", area: "updater", error: "x", updater })
        .updater,
    ).toEqual(updater);
  });
});

describe("recording through the host", () => {
  useHarness();

  it("writes the entry with the host's area and message and reads it back", async () => {
    expect(await readDiagnosticLog()).toBe("");
    const error = errorWithStack(
      new TypeError("secret text"),
      "TypeError: secret text\n    at Grid.paint (x.js:1:1)",
    );
    await recordDiagnostic({ event: "render_failure", area: "Weak Areas", error });
    const text = await readDiagnosticLog();
    const [header, line] = text.split("\n");
    expect(header).toBe(
      "Quorvale local diagnostics (copied manually; never uploaded automatically)",
    );
    const record = JSON.parse(line ?? "");
    expect(record).toMatchObject({
      affectedArea: "weak_areas",
      message: "Unexpected render failure",
      errorKind: "TypeError",
      stack: "at Grid.paint",
      updater: null,
    });
    expect(text).not.toContain("secret");
  });

  it("swallows a refused entry", async () => {
    await expect(
      recordDiagnostic({ event: "no_such_event" as "render_failure", area: "app", error: "x" }),
    ).resolves.toBeUndefined();
  });
});
