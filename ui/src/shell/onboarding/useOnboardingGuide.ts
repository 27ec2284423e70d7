// The guide as the Study page follows it: re-read on every guide or step
// event; a failed read hides the panel.

import { useCallback, useEffect, useState } from "react";
import {
  finishOnboardingGuide,
  isOnboardingGuideActive,
  type OnboardingSteps,
  onboardingGuideEvent,
  onboardingStepEvent,
  readOnboardingSteps,
} from "./guideState";

export function useOnboardingGuide(): { steps: OnboardingSteps | null; hide: () => void } {
  const [steps, setSteps] = useState<OnboardingSteps | null>(null);
  useEffect(() => {
    let live = true;
    const read = async () => {
      try {
        const next = (await isOnboardingGuideActive()) ? await readOnboardingSteps() : null;
        if (live) setSteps(next);
      } catch {
        if (live) setSteps(null);
      }
    };
    void read();
    window.addEventListener(onboardingGuideEvent, read);
    window.addEventListener(onboardingStepEvent, read);
    return () => {
      live = false;
      window.removeEventListener(onboardingGuideEvent, read);
      window.removeEventListener(onboardingStepEvent, read);
    };
  }, []);
  const hide = useCallback(() => {
    setSteps(null);
    finishOnboardingGuide().catch(() => undefined);
  }, []);
  return { steps, hide };
}
