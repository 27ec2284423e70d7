// The page-drawn title bar: brand, area tabs, the Tools menu, chips, the
// palette, settings and theme buttons, and the window buttons. Pressing an
// empty part of the bar moves the window; a double press maximises it.

import { type MouseEvent, type PointerEvent, type ReactNode, useRef } from "react";
import type { BackupHealth } from "../../backups/backupHealth";
import { type AreaId, areaLabels, tabAreas, toolsAreas } from "../../contracts/areas";
import { AppMark } from "./AppMark";
import { prefetchArea } from "./areaLoaders";
import { NavIcon, type NavIconName } from "./NavIcon";
import { WindowControls } from "./WindowControls";
import {
  barDragThreshold,
  movedPastDragThreshold,
  tabClickSuppressMs,
  titleBarInteractiveSelector,
  windowOps,
} from "./windowOps";

export interface TitleBarProps {
  selectedArea: AreaId;
  dueTotal: number;
  theme: string;
  /** The frame's last backup health check; a chip shows while it is not ok. */
  backupHealth: BackupHealth | null;
  /** The offered update's chip, when there is one. */
  updateChip?: ReactNode;
  onGo: (area: AreaId) => void;
  onOpenBackupSettings: () => void;
  onOpenSettings: () => void;
  onOpenPalette: () => void;
  onCycleTheme: () => void;
}

const areaIcons: Record<AreaId, NavIconName> = {
  review: "review",
  add: "add",
  contents: "contents",
  queue: "queue",
  mastery: "mastery",
  analytics: "analytics",
  decks: "decks",
  settings: "settings",
};

const themeGlyphs: Record<string, string> = { dark: "☾", light: "☀", system: "⊙" };

/** Pointer state of a pressed tab, shared by the three tabs. */
interface TabPress {
  pointerId: number;
  x: number;
  y: number;
}

function useTabDrag() {
  const press = useRef<TabPress | null>(null);
  const suppressClicksUntil = useRef(0);

  const release = (target: Element, pointerId: number) => {
    press.current = null;
    if (target.hasPointerCapture?.(pointerId)) target.releasePointerCapture(pointerId);
  };

  return {
    onPointerDown(event: PointerEvent<HTMLButtonElement>) {
      if (event.button !== 0) return;
      press.current = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
      event.currentTarget.setPointerCapture?.(event.pointerId);
    },
    onPointerMove(event: PointerEvent<HTMLButtonElement>) {
      const p = press.current;
      if (!p || p.pointerId !== event.pointerId) return;
      if (!movedPastDragThreshold(p, { x: event.clientX, y: event.clientY })) return;
      release(event.currentTarget, event.pointerId);
      event.preventDefault();
      suppressClicksUntil.current = Date.now() + tabClickSuppressMs;
      windowOps.startDragging();
    },
    onPointerEnd(event: PointerEvent<HTMLButtonElement>) {
      release(event.currentTarget, event.pointerId);
    },
    /** True when this click ends a drag and must be ignored; ends the suppression. */
    swallowClick(): boolean {
      if (Date.now() >= suppressClicksUntil.current) return false;
      suppressClicksUntil.current = 0;
      return true;
    },
  };
}

export function TitleBar(props: TitleBarProps) {
  const { selectedArea, dueTotal, theme, backupHealth, onGo, onOpenSettings, onOpenPalette } =
    props;
  const { onCycleTheme, onOpenBackupSettings } = props;
  const tools = useRef<HTMLDetailsElement>(null);
  const drag = useTabDrag();
  const tabs = tabAreas;
  const toolEntries = toolsAreas;

  // The window moves once a press on the bar travels: a move handed to the
  // window manager at the press itself would take the pointer away and
  // swallow the second press of a double click.
  const barPress = useRef<{ x: number; y: number } | null>(null);
  const onBarMouseDown = (event: MouseEvent<HTMLElement>) => {
    barPress.current = null;
    if (event.button !== 0) return;
    if ((event.target as Element).closest(titleBarInteractiveSelector)) return;
    if (event.detail === 2) windowOps.toggleMaximize();
    else barPress.current = { x: event.clientX, y: event.clientY };
  };
  const onBarMouseMove = (event: MouseEvent<HTMLElement>) => {
    const start = barPress.current;
    if (!start) return;
    if ((event.buttons & 1) === 0) {
      barPress.current = null;
      return;
    }
    const point = { x: event.clientX, y: event.clientY };
    if (!movedPastDragThreshold(start, point, barDragThreshold)) return;
    barPress.current = null;
    windowOps.startDragging();
  };

  const prefetchTools = () => {
    for (const area of toolEntries) prefetchArea(area);
  };
  const prefetchOnIntent = (area: AreaId) => ({
    onPointerEnter: () => prefetchArea(area),
    onFocus: () => prefetchArea(area),
  });

  return (
    <nav
      className="top-nav"
      onMouseDown={onBarMouseDown}
      onMouseMove={onBarMouseMove}
      onMouseUp={() => {
        barPress.current = null;
      }}
    >
      <div className="brand">
        <AppMark /> Quorvale
      </div>
      <div className="nav-tabs">
        {tabs.map((area) => (
          <button
            type="button"
            key={area}
            className={selectedArea === area ? "nav-tab active" : "nav-tab"}
            {...prefetchOnIntent(area)}
            onPointerDown={(event) => {
              prefetchArea(area);
              drag.onPointerDown(event);
            }}
            onPointerMove={drag.onPointerMove}
            onPointerUp={drag.onPointerEnd}
            onPointerCancel={drag.onPointerEnd}
            onClick={() => {
              if (!drag.swallowClick()) onGo(area);
            }}
          >
            <NavIcon name={areaIcons[area]} />
            {areaLabels[area]}
            {area === "review" && dueTotal > 0 ? <span className="badge">{dueTotal}</span> : null}
          </button>
        ))}
        {toolEntries.length > 0 ? (
          <details className="nav-tools" ref={tools}>
            {/* biome-ignore lint/a11y/noStaticElementInteractions: the handlers only start loading the Tools areas */}
            <summary
              className={toolsAreas.includes(selectedArea) ? "nav-tab active" : "nav-tab"}
              onPointerEnter={prefetchTools}
              onPointerDown={prefetchTools}
              onFocus={prefetchTools}
            >
              <NavIcon name="tools" />
              Tools
            </summary>
            <div className="nav-tools-menu">
              {toolEntries.map((area) => (
                <button
                  type="button"
                  key={area}
                  {...prefetchOnIntent(area)}
                  onPointerDown={() => prefetchArea(area)}
                  onClick={() => {
                    if (tools.current) tools.current.open = false;
                    onGo(area);
                  }}
                >
                  <NavIcon name={areaIcons[area]} />
                  {areaLabels[area]}
                </button>
              ))}
            </div>
          </details>
        ) : null}
      </div>
      <div className="spacer" />
      {props.updateChip ?? null}
      {backupHealth?.ok === false ? (
        <button
          type="button"
          className="nav-backup-chip"
          title={`Backups aren't happening (${backupHealth.detail}) — click to check`}
          onClick={onOpenBackupSettings}
        >
          ⚠ Backups
        </button>
      ) : null}
      <button
        type="button"
        className="nav-tab nav-tab-icon"
        title="Command palette"
        aria-label="Command palette"
        onClick={onOpenPalette}
      >
        <NavIcon name="command" />
      </button>
      <button
        type="button"
        className={
          selectedArea === "settings" ? "nav-tab nav-tab-icon active" : "nav-tab nav-tab-icon"
        }
        title="Settings"
        aria-label="Settings"
        {...prefetchOnIntent("settings")}
        onPointerDown={() => prefetchArea("settings")}
        onClick={onOpenSettings}
      >
        <NavIcon name="settings" />
      </button>
      <button
        type="button"
        className="nav-theme-toggle"
        title={`Theme: ${theme} — click to cycle`}
        onClick={onCycleTheme}
      >
        {themeGlyphs[theme] ?? "☾"}
      </button>
      <WindowControls />
    </nav>
  );
}
