// The semantic command registry and execution: which registration answers
// an id on which surface, the busy rules for data-changing commands, the
// once-per-request memory, and the catalogue's shape.

import { afterEach, describe, expect, it } from "vitest";
import { semanticSurfaceFor, setActiveSemanticSurface } from "../contracts/semanticSurface";
import {
  catalogueByCategory,
  SEMANTIC_COMMAND_CATALOGUE,
  type SemanticCommandId,
} from "./catalogue";
import { executeSemanticCommand, respondOnceToBridgeRequest } from "./execution";
import {
  collectSemanticCommandStatuses,
  type RegistrationOptions,
  registerSemanticCommandHandlers,
  resolveSemanticHandler,
  type SemanticCommandHandler,
  subscribeSemanticRegistry,
} from "./registry";
import ids from "./semantic-command-ids.json";

const cleanups: Array<() => void> = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()?.();
  setActiveSemanticSurface(null);
});

function register(handlers: SemanticCommandHandler[], options?: RegistrationOptions) {
  const off = registerSemanticCommandHandlers(handlers, options);
  cleanups.push(off);
  return off;
}

let nextRequest = 0;
function request(commandId: string, version = 1) {
  return { version, requestId: `r${++nextRequest}`, commandId };
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

describe("catalogue", () => {
  it("holds the 33 ids of the shared list, in its order, with their groups", () => {
    expect(SEMANTIC_COMMAND_CATALOGUE.map((d) => d.id)).toEqual(ids);
    expect(catalogueByCategory().map((g) => [g.category, g.commands.length])).toEqual([
      ["Navigation", 6],
      ["Review", 11],
      ["Media", 5],
      ["Reader Tools", 11],
    ]);
    const mutating = SEMANTIC_COMMAND_CATALOGUE.filter((d) => d.mutatesData).map((d) => d.id);
    expect(mutating).toEqual([
      "review.gradeAgain",
      "review.gradeHard",
      "review.gradeGood",
      "review.gradeEasy",
      "review.nextRepetition",
      "review.skip",
      "review.bury",
      "review.undo",
      "reader.extract",
      "reader.rangeEnd",
      "reader.bookmark",
      "reader.setEndpoint",
    ]);
    const back = SEMANTIC_COMMAND_CATALOGUE.find((d) => d.id === "reader.back");
    expect(back).toMatchObject({
      label: "Seek backward",
      shortTitle: "Back",
      mayRepeatRapidly: true,
      allowedContexts: ["audio", "video", "stream"],
      availability: { requires: "Active audio, video, or stream reader", activeState: null },
    });
  });
});

describe("registration and resolution", () => {
  it.each([
    [[{ id: "reader.back" }], {}, "Semantic command reader.back must declare an owning surface"],
    [
      [{ id: "global.openAdd" }, { id: "review.undo" }],
      {},
      "Semantic command review.undo must declare an owning surface",
    ],
    [
      [{ id: "review.undo" }],
      { surface: "contents" },
      "Semantic command review.undo must belong to the review surface",
    ],
    [
      [{ id: "global.openAdd" }],
      { surface: "review" },
      "Semantic command global.openAdd must remain global",
    ],
  ] as const)("refuses %j with %j", (handlers, options, message) => {
    const full = handlers.map((h) => ({ ...h, execute: () => undefined }));
    expect(() => registerSemanticCommandHandlers(full, options as RegistrationOptions)).toThrow(
      message,
    );
    expect(resolveSemanticHandler(full[0]?.id ?? "")).toBeUndefined();
  });

  it("offers a reader's handler only on its own surface", () => {
    register([{ id: "reader.back", execute: () => undefined }], { surface: "contents" });
    setActiveSemanticSurface(semanticSurfaceFor("review", "review"));
    expect(resolveSemanticHandler("reader.back")).toBeUndefined();
    register([{ id: "reader.back", execute: () => undefined }], { surface: "review" });
    expect(resolveSemanticHandler("reader.back")?.surface).toBe("review");
    setActiveSemanticSurface(semanticSurfaceFor("contents", "contents"));
    expect(resolveSemanticHandler("reader.back")?.surface).toBe("contents");
  });

  it("leaves only the global commands while the frame is navigating", () => {
    register([{ id: "global.openAdd", execute: () => undefined }]);
    register([{ id: "reader.back", execute: () => undefined }], { surface: "contents" });
    setActiveSemanticSurface(semanticSurfaceFor("review", "contents"));
    const statuses = collectSemanticCommandStatuses();
    expect(Object.keys(statuses)).toEqual(ids);
    expect(
      Object.entries(statuses)
        .filter(([, s]) => s.available)
        .map(([id]) => id),
    ).toEqual(["global.openAdd"]);
  });

  it("prefers the newer registration and finds the older one again when it goes", () => {
    register([{ id: "global.openAdd", execute: () => undefined, state: () => "inactive" }]);
    const newer = register([
      { id: "global.openAdd", execute: () => undefined, state: () => "active" },
    ]);
    expect(collectSemanticCommandStatuses()["global.openAdd"]).toEqual({
      available: true,
      state: "active",
    });
    newer();
    expect(collectSemanticCommandStatuses()["global.openAdd"]).toEqual({
      available: true,
      state: "inactive",
    });
  });

  it("does not fall back when the newest match is unavailable", () => {
    register([{ id: "global.openTools", execute: () => undefined }]);
    register([{ id: "global.openTools", execute: () => undefined, isAvailable: () => false }]);
    expect(resolveSemanticHandler("global.openTools")).toBeUndefined();
  });

  it("tells subscribers about registrations and surface changes", () => {
    let calls = 0;
    cleanups.push(subscribeSemanticRegistry(() => calls++));
    const off = register([{ id: "global.openAdd", execute: () => undefined }]);
    setActiveSemanticSurface("review");
    setActiveSemanticSurface("review"); // no change, no call
    off();
    expect(calls).toBe(3);
  });
});

describe("execution", () => {
  it.each([
    [
      "an unknown version",
      request("global.openAdd", 2),
      { status: "error", message: "incompatible protocol version" },
    ],
    [
      "an id outside the catalogue",
      request("global.nope"),
      { status: "unknown", message: "unknown semantic command" },
    ],
    [
      "an id nobody offers",
      request("review.undo"),
      { status: "unavailable", message: "Undoable Study outcome" },
    ],
  ])("answers %s", async (_name, req, outcome) => {
    expect(await executeSemanticCommand(req)).toEqual({ ...req, version: 1, ...outcome });
  });

  it("accepts with the handler's state after the run", async () => {
    let open = false;
    register([
      {
        id: "global.openSettings",
        execute: () => {
          open = true;
        },
        state: () => (open ? "active" : "inactive"),
      },
    ]);
    const req = request("global.openSettings");
    expect(await executeSemanticCommand(req)).toEqual({
      ...req,
      status: "accepted",
      state: "active",
    });
  });

  it.each([
    [
      "execute throws",
      () => {
        throw new Error("x");
      },
      () => "active" as const,
    ],
    ["execute rejects", () => Promise.reject(new Error("x")), () => "active" as const],
    [
      "state throws after the run",
      () => undefined,
      (): "active" => {
        throw new Error("x");
      },
    ],
  ])("answers an error when %s", async (_name, execute, state) => {
    register([{ id: "global.openAdd", execute, state }]);
    expect(await executeSemanticCommand(request("global.openAdd"))).toMatchObject({
      status: "error",
      message: "Quorvale could not complete this command",
    });
  });

  it("answers busy to a second grade while the first is saved", async () => {
    const gate = deferred();
    register(
      [
        { id: "review.gradeGood", execute: () => gate.promise },
        { id: "review.gradeEasy", execute: () => undefined },
        { id: "review.skip", execute: () => undefined },
        { id: "review.edit", execute: () => undefined },
      ],
      { surface: "review" },
    );
    setActiveSemanticSurface("review");
    const first = executeSemanticCommand(request("review.gradeGood"));
    const busy = { status: "busy", message: "a review grade is already being committed" };
    expect(await executeSemanticCommand(request("review.gradeGood"))).toMatchObject(busy);
    expect(await executeSemanticCommand(request("review.gradeEasy"))).toMatchObject(busy);
    expect(await executeSemanticCommand(request("review.skip"))).toMatchObject({
      status: "busy",
      message: "another mutating Quorvale command is still being committed",
    });
    // A command that changes nothing may overlap.
    expect(await executeSemanticCommand(request("review.edit"))).toMatchObject({
      status: "accepted",
    });
    gate.resolve();
    expect(await first).toMatchObject({ status: "accepted" });
    expect(await executeSemanticCommand(request("review.gradeGood"))).toMatchObject({
      status: "accepted",
    });
  });

  it("runs a request once however often it is relayed, and forgets after 128 others", async () => {
    let runs = 0;
    register([
      {
        id: "global.openAdd",
        execute: () => {
          runs++;
        },
      },
    ]);
    const first = {
      version: 1,
      requestId: "repeat-1",
      commandId: "global.openAdd" as SemanticCommandId,
    };
    const a = await respondOnceToBridgeRequest(first);
    const b = await respondOnceToBridgeRequest({ ...first });
    expect(b).toBe(a);
    expect(runs).toBe(1);
    for (let i = 0; i < 128; i++)
      await respondOnceToBridgeRequest({ ...first, requestId: `other-${i}` });
    expect(runs).toBe(129);
    await respondOnceToBridgeRequest(first);
    expect(runs).toBe(130);
  });
});
