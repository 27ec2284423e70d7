import { describe, expect, it } from "vitest";
import { pdfOpenFailureHint } from "./pdfOpenFailure";

describe("the hint under a PDF that fails to open", () => {
  it("sends the learner to the original only for a PDF read in place", () => {
    expect(pdfOpenFailureHint("/home/a/Papers/x.pdf")).toBe(
      "Check that the file still exists at the original path.",
    );
    const ownCopy = pdfOpenFailureHint("pdfs/0f8fad5b-d9cb-469f-a165-70867728950e.pdf");
    expect(ownCopy).not.toMatch(/original path/);
    expect(ownCopy).toMatch(/own copy/);
  });
});
