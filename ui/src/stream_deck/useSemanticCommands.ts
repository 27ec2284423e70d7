// How a screen offers Stream Deck commands while it is shown: the handlers
// are registered (the Stream Deck module loads on demand) while `enabled`,
// offered again whenever `refreshKey` changes, so that the statuses the
// plug-in shows follow the screen, and removed when it goes.

import { useEffect, useRef } from "react";
import type { RegistrationOptions, SemanticCommandHandler } from "./registry";

export function useSemanticCommands(
  enabled: boolean,
  build: () => SemanticCommandHandler[],
  options: RegistrationOptions,
  refreshKey: unknown,
): void {
  const latest = useRef(build);
  latest.current = build;
  const { surface } = options;
  // biome-ignore lint/correctness/useExhaustiveDependencies: refreshKey only asks for a new registration
  useEffect(() => {
    if (!enabled) return;
    let unregister: (() => void) | null = null;
    let gone = false;
    import("./registry")
      .then((registry) => {
        if (!gone)
          unregister = registry.registerSemanticCommandHandlers(latest.current(), { surface });
      })
      .catch((error: unknown) => console.warn("[stream-deck] command registration failed:", error));
    return () => {
      gone = true;
      unregister?.();
    };
  }, [enabled, surface, refreshKey]);
}
