// The keybinding registry: key texts, stored overrides, shortcut groups and
// conflicts. A "restart" is a fresh copy of the module, as a new page gets.

import { beforeEach, describe, expect, it, vi } from "vitest";

type Registry = typeof import("./keybindings");

async function freshRegistry(): Promise<Registry> {
  vi.resetModules();
  return import("./keybindings");
}

/** Two readers' extract actions in one group, with different defaults. */
function readerExtractActions(kb: Registry) {
  const group = kb.sharedShortcutGroups.extract;
  return [
    { id: "pdf.extract", label: "Extract", context: "reader.pdf", key: "e", shortcutGroup: group },
    {
      id: "article.extract",
      label: "Extract",
      context: "reader.article",
      key: "x",
      shortcutGroup: group,
    },
    { id: "pdf.zoom", label: "Zoom", context: "reader.pdf", key: "z" },
  ];
}

let kb: Registry;
beforeEach(async () => {
  kb = await freshRegistry();
});

describe("keyComboFromEvent", () => {
  const plain = { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false };
  it.each([
    [{ ...plain, key: "k", ctrlKey: true }, "Ctrl+k"],
    [{ ...plain, key: "k", metaKey: true }, "Ctrl+k"],
    [{ ...plain, key: "P", shiftKey: true }, "Shift+P"],
    [{ ...plain, key: "z", altKey: true, ctrlKey: true, shiftKey: true }, "Ctrl+Alt+Shift+z"],
    [{ ...plain, key: " " }, "Space"],
    [{ ...plain, key: "Shift", shiftKey: true }, "Shift"],
    [{ ...plain, key: "Control", ctrlKey: true, shiftKey: true }, "Ctrl+Shift"],
    [{ ...plain, key: "F11" }, "F11"],
  ])("%o gives %s", (event, text) => {
    expect(kb.keyComboFromEvent(event)).toBe(text);
  });
});

describe("parseKeyOverrides", () => {
  it.each([
    ["", {}],
    ["not json", {}],
    ["[1,2]", {}],
    ["null", {}],
    ["5", {}],
    ['{"a":"x","b":"","":"y","c":3,"d":"Ctrl+k"}', { a: "x", d: "Ctrl+k" }],
  ])("%s loads as %o", (text, overrides) => {
    expect(kb.parseKeyOverrides(text)).toEqual(overrides);
  });
});

describe("overrides and groups", () => {
  it("applies stored overrides to actions registered later, the group's winning over a member's own", () => {
    kb.applyKeyOverrides({ "reader.extract": "q", "pdf.extract": "w", "pdf.zoom": "Ctrl+z" });
    kb.registerActions(readerExtractActions(kb));
    expect(kb.getAction("pdf.extract")?.key).toBe("q");
    expect(kb.getAction("article.extract")?.key).toBe("q");
    expect(kb.getAction("pdf.zoom")?.key).toBe("Ctrl+z");
  });

  it("rebinding a group moves every member and stores one entry under the group id", () => {
    kb.registerActions(readerExtractActions(kb));
    kb.applyKeyOverrides({ "pdf.extract": "w" });
    kb.setActionKey("reader.extract", "y");
    expect(kb.getAction("pdf.extract")?.key).toBe("y");
    expect(kb.getAction("article.extract")?.key).toBe("y");
    expect(kb.serializeKeyOverrides()).toEqual({ "reader.extract": "y" });
    const row = kb.listShortcutGroups().find((r) => r.id === "reader.extract");
    expect(row).toMatchObject({ key: "y", customized: true, mixed: false });
    expect(row?.actionIds).toEqual(["pdf.extract", "article.extract"]);
  });

  it("setting a group back to a default shared by every member removes its entry", () => {
    kb.registerGlobalActions();
    kb.setActionKey("global.commandPalette", "Ctrl+p");
    expect(kb.serializeKeyOverrides()).toEqual({ "global.commandPalette": "Ctrl+p" });
    kb.setActionKey("global.commandPalette", "Ctrl+k");
    expect(kb.serializeKeyOverrides()).toEqual({});
  });

  it("setting a group to one member's default survives a restart when the defaults differ", async () => {
    kb.registerActions(readerExtractActions(kb));
    kb.setActionKey("reader.extract", "e");
    expect(kb.getAction("article.extract")?.key).toBe("e");
    const stored = JSON.stringify(kb.serializeKeyOverrides());

    const next = await freshRegistry();
    next.applyKeyOverrides(next.parseKeyOverrides(stored));
    next.registerActions(readerExtractActions(next));
    expect(next.getAction("pdf.extract")?.key).toBe("e");
    expect(next.getAction("article.extract")?.key).toBe("e");
  });

  it("shows a group whose members differ as mixed, and resets it to each member's default", () => {
    kb.registerActions(readerExtractActions(kb));
    const row = kb.listShortcutGroups().find((r) => r.id === "reader.extract");
    expect(row).toMatchObject({ key: "e", defaultKey: "e", customized: false, mixed: true });

    kb.setActionKey("reader.extract", "y");
    kb.resetActionKey("article.extract");
    expect(kb.getAction("pdf.extract")?.key).toBe("e");
    expect(kb.getAction("article.extract")?.key).toBe("x");
    expect(kb.serializeKeyOverrides()).toEqual({});
  });

  it("keeps an override for an action that registers later, and sorts the stored object", () => {
    kb.setActionKey("video.later", "Alt+v");
    kb.registerGlobalActions();
    kb.setActionKey("global.undo", "Ctrl+u");
    expect(Object.keys(kb.serializeKeyOverrides())).toEqual(["global.undo", "video.later"]);
    kb.registerActions([{ id: "video.later", label: "Later", context: "reader.video", key: "l" }]);
    expect(kb.getAction("video.later")?.key).toBe("Alt+v");
    kb.resetAllActionKeys();
    expect(kb.getAction("global.undo")?.key).toBe("Ctrl+z");
    expect(kb.serializeKeyOverrides()).toEqual({});
  });
});

describe("lookups and conflicts", () => {
  beforeEach(() => {
    kb.registerGlobalActions();
    kb.registerReaderCommonActions();
    kb.registerReviewActions();
  });

  it("finds an action in the given contexts first, then in global", () => {
    kb.registerActions([{ id: "pdf.palette", label: "P", context: "reader.pdf", key: "Ctrl+k" }]);
    expect(kb.findActionForKey("Ctrl+k", ["reader.pdf"])?.id).toBe("pdf.palette");
    expect(kb.findActionForKey("Ctrl+k", [])?.id).toBe("global.commandPalette");
    expect(kb.findActionForKey("b", [])).toBeUndefined();
    expect(kb.findActionForKey("b", ["review"])?.id).toBe("review.bury");
  });

  it("refuses a key used in the same context and allows one used in another", () => {
    const taken = kb.findShortcutConflict("review.skip", "b");
    expect(taken?.label).toBe("Bury card until tomorrow");
    expect(taken?.context).toBe("review");
    expect(kb.findShortcutConflict("reader.togglePanel", "Ctrl+k")).toBeNull();
    expect(kb.findShortcutConflict("review.skip", "s")).toBeNull();
  });

  it("lists keys shared by two actions of one context", () => {
    expect(kb.listKeyConflicts()).toEqual([]);
    kb.registerActions([{ id: "review.other", label: "Other", context: "review", key: "b" }]);
    expect(kb.listKeyConflicts()).toEqual([
      { context: "review", key: "b", ids: ["review.bury", "review.other"] },
    ]);
  });
});
