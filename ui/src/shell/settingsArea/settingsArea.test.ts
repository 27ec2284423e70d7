// Pure rules of the Settings area: deep links, the hidden extras word, colour
// drafts, and how the Shortcuts section orders and words its rows.

import { describe, expect, it } from "vitest";
import { deepLinkSelection, settingsSectionIds } from "../../contracts/settingsSections";
import type { ShortcutGroupRow } from "../keybindings";
import { colourChange, pickerColour, settleColourDraft } from "./colorDraft";
import { hiddenExtrasMessage, typeHiddenExtrasKey } from "./hiddenExtras";
import { captureKeyDown, captureKeyUp } from "./keyCapture";
import { conflictMessage, displayKey, groupRowsByContext } from "./shortcutContexts";

describe("sections and deep links", () => {
  it("lists the sixteen section ids in display order", () => {
    expect(settingsSectionIds).toEqual([
      "appearance",
      "markdown",
      "shortcuts",
      "ai",
      "pdf",
      "fsrs",
      "review",
      "balance",
      "leak",
      "incremental",
      "obsidian",
      "video",
      "backup",
      "transfer",
      "updates",
      "danger",
    ]);
  });

  it.each([
    ["shortcuts", { selected: "shortcuts", consume: true }],
    ["backup", { selected: "backup", consume: true }],
    [null, { selected: null, consume: false }],
  ] as const)("a link to %j selects %o", (request, outcome) => {
    expect(deepLinkSelection(request)).toEqual(outcome);
  });
});

describe("hidden extras", () => {
  const none = { ctrlKey: false, metaKey: false, altKey: false };
  const type = (keys: string[], start = "", mods = none) => {
    let buffer = start;
    let matches = 0;
    for (const key of keys) {
      const r = typeHiddenExtrasKey(buffer, key, mods);
      buffer = r.buffer;
      if (r.matched) matches += 1;
    }
    return { buffer, matches };
  };

  it("matches the word in any case after other typing, and starts over after a match", () => {
    expect(type([..."xxQuillFen"]).matches).toBe(1);
    expect(type([..."quillfenquillfen"]).matches).toBe(2);
    expect(type([..."quillfen"]).buffer).toBe("");
  });

  it("ignores modified presses and named keys", () => {
    expect(type([..."quillfen"], "", { ...none, ctrlKey: true }).matches).toBe(0);
    expect(type(["q", "u", "Shift", "i", "l", "l", "f", "e", "n"]).matches).toBe(1);
    expect(type(["q", "u", "Enter", "i"]).buffer).toBe("qui");
  });

  it("words the status by the new state", () => {
    expect(hiddenExtrasMessage(true)).toMatch(/^Advanced extras unlocked/);
    expect(hiddenExtrasMessage(false)).toBe("Advanced extras hidden again");
  });
});

describe("colour drafts", () => {
  it.each([
    ["#12", "#d98a4f", { commit: null, revertTo: "#d98a4f" }],
    ["#12", "oops", { commit: null, revertTo: "#000000" }],
    ["#D98A4F", "#d98a4f", { commit: null, revertTo: null }],
    ["#112233", "#d98a4f", { commit: "#112233", revertTo: null }],
  ])("settling %s against %s", (draft, value, outcome) => {
    expect(settleColourDraft(draft, value)).toEqual(outcome);
  });

  it("schedules only real changes and shows a usable colour in the picker", () => {
    expect(colourChange("#abcdef", "#ABCDEF")).toBe(false);
    expect(colourChange("#abcde", "#000000")).toBe(false);
    expect(colourChange("#abcdef", "#000000")).toBe(true);
    expect(pickerColour("#12", "#abcdef")).toBe("#abcdef");
    expect(pickerColour("#12", "bad")).toBe("#000000");
  });
});

describe("shortcut rows", () => {
  const row = (id: string, context: string): ShortcutGroupRow => ({
    id,
    label: id,
    context,
    key: "k",
    defaultKey: "k",
    customized: false,
    mixed: false,
    actionIds: [id],
  });

  it("orders known contexts first and unknown ones after them by name", () => {
    const groups = groupRowsByContext([
      row("z", "zeta"),
      row("p", "reader.pdf"),
      row("a", "alpha"),
      row("r", "review"),
      row("c", "reader.common"),
      row("g", "global"),
    ]);
    expect(groups.map((g) => g.context)).toEqual([
      "global",
      "review",
      "reader.common",
      "reader.pdf",
      "alpha",
      "zeta",
    ]);
  });

  it("words keys and conflicts as the user reads them", () => {
    expect(displayKey("Ctrl+Shift+P")).toBe("Ctrl + Shift + P");
    expect(conflictMessage("b", "Bury card until tomorrow", "review")).toBe(
      "b is already used by Bury card until tomorrow in Study.",
    );
    expect(conflictMessage("q", "Odd", "reader.custom")).toBe(
      "q is already used by Odd in reader.custom.",
    );
  });
});

describe("capturing a key", () => {
  const press = (
    key: string,
    mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey", boolean>> = {},
  ) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });

  it("saves a full combination on the key press and waits on modifiers alone", () => {
    expect(captureKeyDown(press("Control", { ctrlKey: true }))).toEqual({
      kind: "pending",
      key: "Ctrl",
    });
    expect(captureKeyDown(press("k", { ctrlKey: true }))).toEqual({ kind: "save", key: "Ctrl+k" });
    expect(captureKeyDown(press("Escape"))).toEqual({ kind: "cancel" });
  });

  it("saves pending modifiers when one is released with no other key between", () => {
    const shift = captureKeyDown(press("Shift", { shiftKey: true }));
    expect(shift).toEqual({ kind: "pending", key: "Shift" });
    expect(captureKeyUp("Shift", { key: "Shift" })).toBe("Shift");
    expect(captureKeyUp("Ctrl+Shift", { key: "Control" })).toBe("Ctrl+Shift");
    expect(captureKeyUp(null, { key: "Control" })).toBeNull();
    expect(captureKeyUp("Ctrl", { key: "k" })).toBeNull();
  });
});
