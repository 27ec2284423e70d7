// The learner's OpenRouter key lives in the system keyring, reached through
// the host. The page asks for it only right before a request and keeps no copy.

import { invoke } from "../../platform";

export async function readOpenRouterKey(): Promise<string | null> {
  const key = await invoke<string | null>("openrouter_key_read");
  return typeof key === "string" && key.trim() ? key.trim() : null;
}

export function saveOpenRouterKey(key: string): Promise<void> {
  return invoke("openrouter_key_save", { key: key.trim() });
}

export function deleteOpenRouterKey(): Promise<void> {
  return invoke("openrouter_key_delete");
}
