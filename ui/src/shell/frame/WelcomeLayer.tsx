// The first-run welcome over the frame: asked for once when the frame
// mounts, shown while the collection is empty and the welcome was never
// completed, and closed by the learner's choice.

import { lazy, Suspense, useEffect, useState } from "react";
import type { WelcomeChoice } from "../../capture/welcome/WelcomeOverlay";
import { ErrorBoundary } from "../ErrorBoundary";
import { shouldShowWelcome } from "../onboarding/welcome";

const WelcomeOverlay = lazy(() =>
  import("../../capture/welcome/WelcomeOverlay").then((m) => ({ default: m.WelcomeOverlay })),
);

export function WelcomeLayer({ onChoice }: { onChoice: (choice: WelcomeChoice) => void }) {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    let live = true;
    shouldShowWelcome().then(
      (show) => live && show && setShown(true),
      (error: unknown) => console.warn("[settings] the welcome check failed", error),
    );
    return () => {
      live = false;
    };
  }, []);
  if (!shown) return null;
  return (
    <ErrorBoundary label="welcome screen" resetKey="welcome">
      <Suspense fallback={null}>
        <WelcomeOverlay
          onDone={(choice) => {
            setShown(false);
            onChoice(choice);
          }}
        />
      </Suspense>
    </ErrorBoundary>
  );
}
