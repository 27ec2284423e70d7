// Right-to-left and mixed-direction text in readers: each paragraph takes its
// direction from its own first strong character, while rendered math stays
// left-to-right and isolated from the text around it.

export const BIDI_CONTENT_CLASS = "bidi-content";
export const BIDI_CONTENT_STYLE_ID = "bw-bidi-content-style";

const BLOCKS = "p, li, h1, h2, h3, h4, h5, h6, blockquote, td, th, dd, dt, figcaption, summary";

export const bidiContentCss = [
  `.${BIDI_CONTENT_CLASS}, ${BLOCKS.split(", ")
    .map((b) => `.${BIDI_CONTENT_CLASS} ${b}`)
    .join(", ")} { unicode-bidi: plaintext; text-align: start; }`,
  `.${BIDI_CONTENT_CLASS} .bw-rendered-math, .${BIDI_CONTENT_CLASS} .katex { direction: ltr; unicode-bidi: isolate; }`,
].join("\n");

/** Adds the stylesheet to a document once. */
export function ensureBidiContentStyle(doc: Document = document): void {
  if (doc.getElementById(BIDI_CONTENT_STYLE_ID)) return;
  const style = doc.createElement("style");
  style.id = BIDI_CONTENT_STYLE_ID;
  style.textContent = bidiContentCss;
  doc.head.appendChild(style);
}
