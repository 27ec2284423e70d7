// A saved web page as text, decoded the way a browser opening the file would
// decode it: a byte order mark wins, else the charset its markup declares
// near the start (a meta charset or a Content-Type meta), else UTF-8. Pages
// saved in a legacy encoding (windows-1252, Shift_JIS, KOI8-R, …) thus keep
// their characters.

const PRESCAN_BYTES = 1024;

function bomEncoding(bytes: Uint8Array): string | null {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return "utf-8";
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return "utf-16le";
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return "utf-16be";
  return null;
}

const META = /<meta\b([^>]*)>/gi;
const CHARSET_ATTR = /\bcharset\s*=\s*["']?\s*([^\s"'/>;]+)/i;
const HTTP_EQUIV_CONTENT_TYPE = /\bhttp-equiv\s*=\s*["']?\s*content-type/i;
const CONTENT_ATTR = /\bcontent\s*=\s*(["'])(.*?)\1/i;

/** The charset label a page's first kilobyte declares, or null. */
export function declaredCharset(bytes: Uint8Array): string | null {
  // Latin-1 keeps every byte as one character, so the ASCII markup reads as written.
  const head = new TextDecoder("latin1").decode(bytes.subarray(0, PRESCAN_BYTES));
  for (const m of head.matchAll(META)) {
    const attrs = m[1] ?? "";
    if (HTTP_EQUIV_CONTENT_TYPE.test(attrs)) {
      const content = CONTENT_ATTR.exec(attrs)?.[2] ?? "";
      const label = CHARSET_ATTR.exec(content)?.[1];
      if (label) return label;
      continue;
    }
    const label = CHARSET_ATTR.exec(attrs)?.[1];
    if (label) return label;
  }
  return null;
}

function decoderFor(label: string): TextDecoder | null {
  try {
    const decoder = new TextDecoder(label.trim().toLowerCase());
    // A page that calls itself UTF-16 in ASCII markup cannot be UTF-16.
    return decoder.encoding.startsWith("utf-16") ? new TextDecoder("utf-8") : decoder;
  } catch {
    return null;
  }
}

export function decodeHtmlBytes(input: ArrayBuffer | Uint8Array): string {
  const bytes = input instanceof Uint8Array ? input : new Uint8Array(input);
  const bom = bomEncoding(bytes);
  if (bom) return new TextDecoder(bom).decode(bytes);
  const label = declaredCharset(bytes);
  const decoder = (label && decoderFor(label)) || new TextDecoder("utf-8");
  return decoder.decode(bytes);
}
