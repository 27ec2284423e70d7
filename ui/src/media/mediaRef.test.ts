import { describe, expect, it } from "vitest";
import cases from "./media-ref-cases.json";
import { normalizeMediaRef } from "./mediaRef";

describe("normalizeMediaRef", () => {
  // The same table drives the host's normalize_media_ref test; the two
  // readings differ where a case gives a reason.
  it.each(cases)("reads $input as $page", ({ input, page }) => {
    expect(normalizeMediaRef(input)).toBe(page);
  });
});
