// The address of the OpenRouter API: a device choice, checked before every
// request, because the learner's key goes to it. Only https, or plain http to
// this machine's loopback names (a local proxy or test server), is accepted;
// the page's connect-src allows exactly these.

import { readDeviceValue, writeDeviceValue } from "./deviceStore";

export const OPENROUTER_API_BASE_KEY = "quorvale_openrouter_api_base_v1";
export const DEFAULT_OPENROUTER_API_BASE = "https://openrouter.ai";

export const INVALID_API_BASE =
  "The OpenRouter API address must use https, or http to 127.0.0.1, [::1] or localhost.";

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "[::1]", "localhost"]);

/** The origin of an acceptable address (no user, path, query or fragment), else null. */
export function checkApiBase(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.username || url.password || url.search || url.hash) return null;
  if (url.pathname !== "/" && url.pathname !== "") return null;
  if (url.protocol === "https:") return url.origin;
  if (url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname)) return url.origin;
  return null;
}

/** The stored address as typed (the default when none is stored). */
export function storedApiBase(): string {
  return readDeviceValue(OPENROUTER_API_BASE_KEY).trim() || DEFAULT_OPENROUTER_API_BASE;
}

/** The origin requests go to; throws when the stored address is not acceptable. */
export function requestApiBase(): string {
  const origin = checkApiBase(storedApiBase());
  if (origin === null) throw new Error(INVALID_API_BASE);
  return origin;
}

/** Stores an acceptable address (empty means the default); false when refused. */
export function saveApiBase(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed === "") {
    writeDeviceValue(OPENROUTER_API_BASE_KEY, DEFAULT_OPENROUTER_API_BASE);
    return true;
  }
  const origin = checkApiBase(trimmed);
  if (origin === null) return false;
  writeDeviceValue(OPENROUTER_API_BASE_KEY, origin);
  return true;
}
