import { describe, expect, it } from "vitest";
import { webAddress } from "./webAddress";

describe("typed web addresses", () => {
  it.each([
    ["www.example.org", "https://www.example.org"],
    ["  example.org/a?b=1  ", "https://example.org/a?b=1"],
    ["localhost:8080/page", "https://localhost:8080/page"],
    ["//cdn.example.org/x", "https://cdn.example.org/x"],
    ["http://example.org", "http://example.org"],
    ["HTTPS://Example.org", "HTTPS://Example.org"],
    // A named scheme stays, so the host refuses it with its own text.
    ["ftp://example.org", "ftp://example.org"],
    ["javascript:alert(1)", "javascript:alert(1)"],
    ["", ""],
  ])("%s", (typed, address) => {
    expect(webAddress(typed)).toBe(address);
  });
});
