// How a screen offers Stream Deck commands while it is shown: the handlers
// are registered (the Stream Deck module loads on demand) while `enabled`,
// offered again whenever `refreshKey` changes, so that the statuses the
// plug-in shows follow the screen, and removed when it goes. A new set is in
// place before the old one is removed, so a press between the two never
// finds the command missing.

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
  const registered = useRef<(() => void) | null>(null);
  const { surface } = options;

  // biome-ignore lint/correctness/useExhaustiveDependencies: refreshKey only asks for a new registration
  useEffect(() => {
    if (!enabled) return;
    let gone = false;
    import("./registry")
      .then((registry) => {
        if (gone) return;
        const previous = registered.current;
        registered.current = registry.registerSemanticCommandHandlers(latest.current(), {
          surface,
        });
        previous?.();
      })
      .catch((error: unknown) => console.warn("[stream-deck] command registration failed:", error));
    return () => {
      gone = true;
    };
  }, [enabled, surface, refreshKey]);

  // Off, another surface, or the screen is gone: the commands go with it.
  // biome-ignore lint/correctness/useExhaustiveDependencies: a new surface removes the set registered for the old one
  useEffect(() => {
    if (!enabled) return;
    return () => {
      registered.current?.();
      registered.current = null;
    };
  }, [enabled, surface]);
}
