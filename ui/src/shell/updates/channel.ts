// Update channels: which manifest a device follows and whether a manifest
// belongs to it.

import { getSetting } from "../../storage/settings";

export type UpdateChannel = "stable" | "beta" | "internal";

export const UPDATE_CHANNEL_KEY = "update_channel";

/** Any other text, the empty one included, is "stable". */
export function normalizeUpdateChannel(value: string): UpdateChannel {
  return value === "beta" || value === "internal" ? value : "stable";
}

export async function readUpdateChannel(): Promise<UpdateChannel> {
  let stored = "";
  try {
    stored = await getSetting(UPDATE_CHANNEL_KEY);
  } catch {
    stored = "";
  }
  return normalizeUpdateChannel(stored);
}

/** A manifest's `channel` (a non-blank text, else "stable") must be the one asked for. */
export function updateMatchesChannel(rawJson: unknown, channel: UpdateChannel): boolean {
  const declared =
    rawJson && typeof rawJson === "object" ? (rawJson as { channel?: unknown }).channel : undefined;
  const manifestChannel =
    typeof declared === "string" && declared.trim() !== "" ? declared : "stable";
  return manifestChannel === channel;
}
