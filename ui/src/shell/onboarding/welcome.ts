// The first-run welcome: shown while it was never completed and the
// collection holds no source.

import { countSources } from "../../storage/repositories/sources";
import { getSetting, setSetting } from "../../storage/settings";

const WELCOME_DONE_KEY = "onboarding_welcome_done";

export async function shouldShowWelcome(): Promise<boolean> {
  if ((await getSetting(WELCOME_DONE_KEY)) === "1") return false;
  return (await countSources()) === 0;
}

export function markWelcomeDone(): Promise<void> {
  return setSetting(WELCOME_DONE_KEY, "1");
}
