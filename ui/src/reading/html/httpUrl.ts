// Web addresses as the readers accept them: only http and https ever open,
// queue or become Markdown links.

function httpUrl(text: string, base?: string): URL | null {
  try {
    const url = base === undefined ? new URL(text) : new URL(text, base);
    return url.protocol === "http:" || url.protocol === "https:" ? url : null;
  } catch {
    return null;
  }
}

export function isHttpUrl(text: string | null | undefined): boolean {
  return !!text && httpUrl(text.trim()) !== null;
}

/**
 * The trimmed href when it is an absolute http(s) address; else, with an
 * http(s) base, the href resolved against it when that is http(s); else null.
 */
export function resolveHttpUrl(
  href: string | null | undefined,
  base?: string | null,
): string | null {
  const text = (href ?? "").trim();
  if (text === "") return null;
  if (httpUrl(text)) return text;
  if (!base || !httpUrl(base)) return null;
  return httpUrl(text, base)?.href ?? null;
}
