// Pages often ship a stand-in address on images and frames until a script
// swaps in the real one; captures restore the real address from the data
// attribute instead.

/** An empty address, a "#", a blank page or a GIF or SVG stand-in. */
export function isPlaceholderSrc(src: string | null): boolean {
  const value = (src ?? "").trim().toLowerCase();
  return (
    value === "" ||
    value === "#" ||
    value === "about:blank" ||
    value.startsWith("data:image/gif") ||
    value.startsWith("data:image/svg")
  );
}
