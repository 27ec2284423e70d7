// The two resets of Settings > Danger Zone: their texts and the typed
// confirmation that arms each.

import { factoryReset, factoryResetIncludingBackups } from "../../backups/factoryReset";

export type ResetKind = "reset" | "full";

export interface ResetAction {
  label: string;
  text: string;
  button: string;
  title: string;
  help: string;
  /** Also the input's placeholder. */
  phrase: string;
  confirm: string;
  running: string;
  failurePrefix: string;
  critical: boolean;
  run: () => Promise<void>;
}

export const resetActions: Record<ResetKind, ResetAction> = {
  reset: {
    label: "Factory reset",
    text: "Wipes sources, topics, cards, reviews, tags and media. A safety backup is created first, and existing internal backups stay available.",
    button: "Factory reset…",
    title: "Factory reset this collection?",
    help: "Type RESET to confirm.",
    phrase: "RESET",
    confirm: "Factory reset collection",
    running: "Creating safety backup, then erasing collection… app will restart.",
    failurePrefix: "Reset failed: ",
    critical: false,
    run: factoryReset,
  },
  full: {
    label: "Erase collection and backups",
    text: "Wipes the live collection, media, internal backup snapshots and backed-up media. No safety backup is created. External backup folders are not touched.",
    button: "Erase collection and backups…",
    title: "Erase collection and internal backups?",
    help: "Type DELETE ALL BACKUPS exactly to confirm.",
    phrase: "DELETE ALL BACKUPS",
    confirm: "Erase collection and backups",
    running: "Erasing collection and internal backups… app will restart.",
    failurePrefix: "Full reset failed: ",
    critical: true,
    run: factoryResetIncludingBackups,
  },
};

/** The typed text, trimmed, must equal the phrase exactly (case counts). */
export function resetPhraseMatches(typed: string, phrase: string): boolean {
  return typed.trim() === phrase;
}
