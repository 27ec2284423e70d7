// The application's one screen once the collection is open: the title bar,
// the current area, and the palette and toast overlays. It owns navigation,
// the global keys and the window events other modules send it.

import {
  type ComponentType,
  type LazyExoticComponent,
  lazy,
  Suspense,
  startTransition,
  useCallback,
  useEffect,
  useRef,
  useState,
} from "react";
import { autoBackupAtLaunch, type BackupHealth, checkBackupHealth } from "../backups/backupHealth";
import { useOcclusionEditorHost } from "../capture/occlusion/OcclusionLauncher";
import type { WelcomeChoice } from "../capture/welcome/WelcomeOverlay";
import { type AreaId, areaLabels } from "../contracts/areas";
import { semanticSurfaceFor, setActiveSemanticSurface } from "../contracts/semanticSurface";
import type { SettingsSectionId } from "../contracts/settingsSections";
import { warmPdfReaderIfUsed } from "../reading/frame/pdfWarmUp";
import { CommandPalette } from "./CommandPalette";
import { ErrorBoundary } from "./ErrorBoundary";
import { afterPaint } from "./frame/afterPaint";
import { areaLoaders, prefetchArea } from "./frame/areaLoaders";
import { DueTotalTracker, dueTotalEvent } from "./frame/dueTotal";
import { isEditableTarget, isTypingKey } from "./frame/fieldTarget";
import { useOpenInReaderEvent } from "./frame/openInReaderEvent";
import { useQueueArticleEvent } from "./frame/queueArticleEvent";
import { ResizeEdges } from "./frame/ResizeEdges";
import { useSemanticSurface, useStreamDeckJob } from "./frame/streamDeckJob";
import { TitleBar } from "./frame/TitleBar";
import { startVaultAutoSyncWhenIdle } from "./frame/vaultAutoSync";
import { WelcomeLayer } from "./frame/WelcomeLayer";
import { whenIdle } from "./frame/whenIdle";
import { toggleFullscreen } from "./frame/windowOps";
import {
  findActionForKey,
  keyComboFromEvent,
  registerGlobalActions,
  registerReaderCommonActions,
  registerReviewActions,
} from "./keybindings";
import { markOnboardingStep } from "./onboarding/guideState";
import { useSettings } from "./settings";
import { Toast, type ToastState } from "./Toast";
import { nextTheme } from "./themeCycle";
import { type UndoToastDetail, undoStack, undoToastEvent } from "./undoStack";
import { UpdateChip, useAppUpdateOffer } from "./updates/UpdateChip";

// biome-ignore lint/suspicious/noExplicitAny: each area has its own props
type LazyArea = LazyExoticComponent<ComponentType<any>>;
const lazyAreas = Object.fromEntries(
  Object.entries(areaLoaders).map(([id, load]) => [id, lazy(load)]),
) as Record<AreaId, LazyArea>;

// The frame counts due work itself only once an area other than Study is
// shown (Study announces its own count), so the counting rules load then,
// not with the first screen's script.
function countDueTotal(): Promise<number> {
  return import("../study/scheduling/dueQueries")
    .then((m) => m.countDueTotals())
    .then((t) => t.total);
}

function useToast() {
  const [toast, setToast] = useState<ToastState | null>(null);
  const timer = useRef<number | null>(null);
  const hide = useCallback(() => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
    setToast(null);
  }, []);
  const show = useCallback((message: string, duration = 3000, undoable = false) => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    setToast({ message, undoable });
    timer.current = window.setTimeout(() => {
      timer.current = null;
      setToast(null);
    }, duration);
  }, []);
  useEffect(() => hide, [hide]);
  return { toast, show, hide };
}

/**
 * The automatic backup at launch, then the health it leaves; while that is
 * not ok, every change of the shown area checks again. Failures are ignored.
 */
function useBackupHealth(renderedArea: AreaId): BackupHealth | null {
  const [health, setHealth] = useState<BackupHealth | null>(null);
  const latest = useRef<BackupHealth | null>(null);
  latest.current = health;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    // The copy of a large collection holds the host's disk and database for a
    // while: it starts once the first screen is painted.
    const cancel = afterPaint(() => {
      autoBackupAtLaunch()
        .then(checkBackupHealth)
        .then(
          (h) => {
            if (mounted.current) setHealth(h);
          },
          () => undefined,
        );
    });
    return () => {
      mounted.current = false;
      cancel();
    };
  }, []);
  // biome-ignore lint/correctness/useExhaustiveDependencies: only a change of area triggers a re-check
  useEffect(() => {
    if (latest.current === null || latest.current.ok) return;
    checkBackupHealth().then(
      (h) => {
        if (mounted.current) setHealth(h);
      },
      () => undefined,
    );
  }, [renderedArea]);
  return health;
}

export function AppShell() {
  const { settings, update } = useSettings();
  const [selectedArea, setSelectedArea] = useState<AreaId>("review");
  const [renderedArea, setRenderedArea] = useState<AreaId>("review");
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [settingsSection, setSettingsSection] = useState<SettingsSectionId | null>(null);
  const [settingsNonce, setSettingsNonce] = useState(0);
  const [dueTotal, setDueTotal] = useState(0);
  const dueTracker = useRef<DueTotalTracker | null>(null);
  dueTracker.current ??= new DueTotalTracker(countDueTotal, setDueTotal);
  const { toast, show: showToast, hide: hideToast } = useToast();
  const backupHealth = useBackupHealth(renderedArea);
  const updateOffer = useAppUpdateOffer();

  const renderedRef = useRef(renderedArea);
  renderedRef.current = renderedArea;
  const goToArea = useCallback((area: AreaId) => {
    setActiveSemanticSurface(semanticSurfaceFor(renderedRef.current, area));
    setSelectedArea(area);
    prefetchArea(area);
    startTransition(() => setRenderedArea(area));
  }, []);

  const openSettings = useCallback(
    (section: SettingsSectionId | null) => {
      setSettingsSection(section);
      setSettingsNonce((n) => n + 1);
      goToArea("settings");
    },
    [goToArea],
  );

  useSemanticSurface(renderedArea, selectedArea);
  const openSettingsHome = useCallback(() => openSettings(null), [openSettings]);
  useStreamDeckJob(settings.streamDeckEnabled, selectedArea, {
    goToArea,
    openSettings: openSettingsHome,
  });

  // Global keys, in the context "global" only.
  useEffect(() => {
    registerGlobalActions();
    registerReaderCommonActions();
    registerReviewActions();
    const onKeyDown = (event: KeyboardEvent) => {
      const action = findActionForKey(keyComboFromEvent(event), []);
      if (!action) return;
      const inField = isEditableTarget(event.target);
      switch (action.id) {
        case "global.commandPalette":
          if (inField) return;
          event.preventDefault();
          setPaletteOpen(true);
          return;
        case "global.fullscreen":
          if (inField && isTypingKey(event)) return;
          event.preventDefault();
          toggleFullscreen().catch((error: unknown) => {
            const message = error instanceof Error ? error.message : String(error);
            showToast(`Fullscreen failed: ${message}`, 3500);
          });
          return;
        case "global.undo":
          if (inField) return;
          event.preventDefault();
          void undoStack.undo();
          return;
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [showToast]);

  // Window events sent to the frame by other modules.
  useEffect(() => {
    const onDueTotal = (event: Event) => {
      dueTracker.current?.announced((event as CustomEvent<{ total?: unknown }>).detail?.total);
    };
    const onUndoToast = (event: Event) => {
      const detail = (event as CustomEvent<Partial<UndoToastDetail>>).detail ?? {};
      const message = String(detail.message ?? "");
      if (detail.undoable === true) showToast(message, 5000, true);
      else showToast(message, 3000, false);
    };
    window.addEventListener(dueTotalEvent, onDueTotal);
    window.addEventListener(undoToastEvent, onUndoToast);
    return () => {
      window.removeEventListener(dueTotalEvent, onDueTotal);
      window.removeEventListener(undoToastEvent, onUndoToast);
    };
  }, [showToast]);

  // The Study tab's count is refreshed when another area is shown.
  useEffect(() => {
    if (renderedArea === "review") return;
    return whenIdle(() => void dueTracker.current?.refresh(false), 1200);
  }, [renderedArea]);

  // Area modules load ahead of use while the page is idle.
  useEffect(() => {
    const cancels: Array<() => void> = [];
    const prefetchAll = (areas: AreaId[]) => () => {
      for (const area of areas) prefetchArea(area);
    };
    cancels.push(whenIdle(prefetchAll(["add", "contents", "queue"]), 900));
    const second = window.setTimeout(() => {
      cancels.push(whenIdle(prefetchAll(["settings", "mastery", "analytics", "decks"]), 2500));
    }, 700);
    return () => {
      window.clearTimeout(second);
      for (const cancel of cancels) cancel();
    };
  }, []);

  // Vault watchers and watched syncs start once the page is idle after start-up.
  useEffect(() => startVaultAutoSyncWhenIdle(), []);

  // The PDF reader's code and worker load while the page is idle, when the collection holds a PDF.
  useEffect(() => {
    let cancelIdle = () => {};
    const cancelPaint = afterPaint(() => {
      cancelIdle = whenIdle(() => void warmPdfReaderIfUsed().catch(() => undefined), 3000);
    });
    return () => {
      cancelPaint();
      cancelIdle();
    };
  }, []);

  const forceDueRefresh = useCallback(() => void dueTracker.current?.refresh(true), []);
  useQueueArticleEvent(showToast, forceDueRefresh);
  const occlusionEditor = useOcclusionEditorHost(showToast, forceDueRefresh);
  const goToContents = useCallback(() => goToArea("contents"), [goToArea]);
  const [openRequest, consumeOpenRequest] = useOpenInReaderEvent(goToContents);

  // The welcome's tour starts a fresh Study page on the starter content.
  const [studyKey, setStudyKey] = useState(0);
  const onWelcomeChoice = useCallback(
    (choice: WelcomeChoice) => {
      if (choice === "tutorial") {
        setStudyKey((k) => k + 1);
        goToArea("review");
        forceDueRefresh();
      } else if (choice === "add") {
        goToArea("add");
      }
    },
    [goToArea, forceDueRefresh],
  );

  // What the Add area hands back: after an import the learner goes to Study.
  const goToStudyAfterAdd = useCallback(
    (toast: boolean) => {
      void markOnboardingStep("add");
      goToArea("review");
      if (toast) showToast("Imported. Study will pick it up next.", 2500);
      forceDueRefresh();
    },
    [goToArea, showToast, forceDueRefresh],
  );

  const Area = lazyAreas[renderedArea];
  const areaProps =
    renderedArea === "add"
      ? {
          onImported: () => goToStudyAfterAdd(true),
          onGoToStudy: () => goToStudyAfterAdd(false),
          onGoToContents: () => goToArea("contents"),
          onOpenObsidianSettings: () => openSettings("obsidian"),
        }
      : renderedArea === "settings"
        ? {
            settings,
            onUpdate: update,
            initialSection: settingsSection,
            openNonce: settingsNonce,
            onInitialSectionConsumed: () => setSettingsSection(null),
          }
        : renderedArea === "decks"
          ? { onUpdate: update }
          : renderedArea === "contents"
            ? {
                openSourceId: openRequest?.sourceId ?? null,
                openTopicId: openRequest?.topicId ?? null,
                openCardId: openRequest?.cardId ?? null,
                openLinkedPageTarget: openRequest?.linkedPageTarget ?? null,
                returnToReviewOnClose: openRequest?.returnToReview ?? false,
                onOpenConsumed: consumeOpenRequest,
                onReaderClosed: (returnToReview: boolean) => {
                  if (returnToReview) goToArea("review");
                },
              }
            : {};

  // Study stays mounted once opened, so a running session survives a visit
  // to another area; it is told when it is in the background.
  const [studyOpened, setStudyOpened] = useState(renderedArea === "review");
  useEffect(() => {
    if (renderedArea === "review") setStudyOpened(true);
  }, [renderedArea]);
  const Study = lazyAreas.review;
  const areaFallback = (
    <div className="empty-state" style={{ padding: "var(--sp-6)" }}>
      <span className="muted">Loading…</span>
    </div>
  );

  return (
    <div className="app-shell">
      <ResizeEdges />
      <TitleBar
        selectedArea={selectedArea}
        dueTotal={dueTotal}
        theme={settings.theme}
        backupHealth={backupHealth}
        updateChip={updateOffer ? <UpdateChip update={updateOffer} showToast={showToast} /> : null}
        onGo={goToArea}
        onOpenBackupSettings={() => openSettings("backup")}
        onOpenSettings={() => openSettings(null)}
        onOpenPalette={() => setPaletteOpen(true)}
        onCycleTheme={() => {
          update("theme", nextTheme(settings.theme)).catch((error: unknown) =>
            console.warn("[settings] saving the theme failed", error),
          );
        }}
      />
      <main className="app-body">
        {studyOpened ? (
          <div style={{ display: renderedArea === "review" ? "contents" : "none" }}>
            <ErrorBoundary resetKey={renderedArea} label={areaLabels.review}>
              <Suspense fallback={areaFallback}>
                <Study key={studyKey} backgrounded={renderedArea !== "review"} onUpdate={update} />
              </Suspense>
            </ErrorBoundary>
          </div>
        ) : null}
        {renderedArea === "review" ? null : (
          <ErrorBoundary resetKey={renderedArea} label={areaLabels[renderedArea]}>
            <Suspense fallback={areaFallback}>
              <Area {...areaProps} />
            </Suspense>
          </ErrorBoundary>
        )}
      </main>
      <CommandPalette
        open={paletteOpen}
        activeArea={selectedArea}
        dueTotal={dueTotal}
        onClose={() => setPaletteOpen(false)}
        onGo={goToArea}
        onOpenSettings={openSettings}
      />
      <WelcomeLayer onChoice={onWelcomeChoice} />
      {occlusionEditor}
      <Toast toast={toast} onHide={hideToast} />
    </div>
  );
}
