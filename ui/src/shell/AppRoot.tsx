// The first component of the page: runs the start-up once, shows
// "Opening collection…" meanwhile, then the frame, the release smoke-test
// screen, or the fatal screen when the collection could not be opened.

import { useEffect, useState } from "react";
import { registerBuiltInReaders } from "../reading/frame/builtInReaders";
import { optimizeCollection } from "../storage/connection";
import { AppShell } from "./AppShell";
import { copyDiagnosticsToClipboard } from "./diagnosticsLazy";
import { ErrorBoundary } from "./ErrorBoundary";
import { areaLoaders } from "./frame/areaLoaders";
import { runStartup, type StartupOutcome } from "./startup";

type Phase =
  | { name: "loading" }
  | { name: "smoke"; message: string }
  | { name: Exclude<StartupOutcome, "smoke"> };

// Start-up runs once per page, also when a development double mount runs
// the effect twice.
let startup: Promise<StartupOutcome> | null = null;
let smokeMessage: string | null = null;
let smokeListener: ((message: string) => void) | null = null;

/**
 * Begins the start-up, once per page: called as the page's script runs, so
 * the collection opens while React draws its first frame rather than after.
 */
export function beginStartup(): Promise<StartupOutcome> {
  if (!startup) {
    startup = runStartup({
      registerReaders: registerBuiltInReaders,
      loadReleaseSmoke: () => import("./releaseSmoke/releaseSmoke").then((m) => m.runReleaseSmoke),
      onSmoke: (message) => {
        smokeMessage = message;
        smokeListener?.(message);
      },
    });
    // Study is the first screen: its module loads while the collection opens
    // instead of after the frame is drawn. It is asked for after the start-up's
    // first call to the host, which is on the way to the first paint.
    areaLoaders.review().catch(() => undefined);
  }
  return startup;
}

/** The start-up's outcome; `onSmoke` hears the smoke-test message, also one shown already. */
function startOnce(onSmoke: (message: string) => void): Promise<StartupOutcome> {
  smokeListener = onSmoke;
  if (smokeMessage) onSmoke(smokeMessage);
  return beginStartup();
}

function EmptyState({ text }: { text: string }) {
  return (
    <div className="empty-state" style={{ height: "100vh" }}>
      <span className="muted">{text}</span>
    </div>
  );
}

const copyStatusText = {
  empty: "No diagnostics have been recorded yet.",
  copied: "Diagnostics copied.",
  failed: "Couldn't copy diagnostics.",
} as const;

function FatalScreen() {
  const [status, setStatus] = useState<string | null>(null);
  const copy = async () => {
    setStatus("Preparing diagnostics...");
    setStatus(copyStatusText[await copyDiagnosticsToClipboard()]);
  };
  return (
    <div className="fatal">
      <h1>Couldn't open the collection</h1>
      <p className="muted">
        Quorvale couldn't open its local collection. Restart the app first; if the problem
        continues, copy the privacy-safe diagnostics and send them to support. Your collection
        remains on disk.
      </p>
      <div className="fatal-actions">
        <button type="button" className="primary" onClick={() => window.location.reload()}>
          Restart Quorvale
        </button>
        <button type="button" onClick={() => void copy()}>
          Copy diagnostics
        </button>
        {status ? <span className="muted small">{status}</span> : null}
      </div>
    </div>
  );
}

export function AppRoot() {
  const [phase, setPhase] = useState<Phase>({ name: "loading" });

  useEffect(() => {
    let live = true;
    startOnce((message) => {
      if (live) setPhase({ name: "smoke", message });
    }).then((outcome) => {
      // A finished smoke run keeps its screen; the host ends the process.
      if (live && outcome !== "smoke") setPhase({ name: outcome });
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const onUnload = () => {
      optimizeCollection().catch(() => undefined);
    };
    window.addEventListener("beforeunload", onUnload);
    return () => window.removeEventListener("beforeunload", onUnload);
  }, []);

  switch (phase.name) {
    case "loading":
      return <EmptyState text="Opening collection…" />;
    case "smoke":
      return <EmptyState text={phase.message} />;
    case "error":
      return <FatalScreen />;
    case "ready":
      return (
        <ErrorBoundary>
          <AppShell />
        </ErrorBoundary>
      );
  }
}
