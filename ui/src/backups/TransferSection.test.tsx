// @vitest-environment jsdom
// The Export & Import section over the real host harness, which has no file
// chooser: a save or open dialog that fails is reported, never left unhandled.

import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import type { SectionProps } from "../contracts/settingsSections";
import { defaultSettings } from "../shell/settings/model";
import { useHarness } from "../test/harness";
import TransferSection from "./TransferSection";

useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the Export & Import section", () => {
  it.each([
    ["Export…", "Export failed: "],
    ["Import…", "Import failed: "],
  ])("reports a failing dialog behind %s", async (label, prefix) => {
    const flashes: string[] = [];
    const props: SectionProps = {
      settings: { ...defaultSettings },
      onUpdate: async () => undefined,
      flash: (text) => flashes.push(text),
      progress: () => undefined,
    };
    const host = document.createElement("div");
    const root = createRoot(host);
    await act(async () => root.render(<TransferSection {...props} />));
    const button = Array.from(host.querySelectorAll("button")).find((b) => b.textContent === label);
    await act(async () => button?.click());
    await expect.poll(() => flashes.length).toBe(1);
    expect(flashes[0]?.startsWith(prefix)).toBe(true);
    expect(flashes[0]).toMatch(/dialog_(save|open)/);
    expect(host.querySelectorAll("button:disabled")).toHaveLength(0);
    await act(async () => root.unmount());
  });
});
