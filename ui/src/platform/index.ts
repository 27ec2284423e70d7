// The one module through which the page reaches the host: commands, host
// events, the SQL facility and the desktop facilities (dialogs, opener,
// window, paths, version, relaunch, drag-and-drop). Every other module
// imports from here and nowhere else.

import { currentTransport, failureText, setTransport, type Transport } from "./transport";
import { createWebviewTransport, webviewAvailable } from "./webviewTransport";

export { failureText, setTransport, type Transport };

let webviewInstalled = false;
function transport(): Transport {
  if (!webviewInstalled && webviewAvailable()) {
    webviewInstalled = true;
    setTransport(createWebviewTransport());
  }
  return currentTransport();
}

/** Calls a host command; rejects with the command's failure text (a string). */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport().invoke(cmd, args) as Promise<T>;
}

export type UnlistenFn = () => void;

/** Listens to a host event such as "quorvale:obsidian-changed". */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<UnlistenFn> {
  return transport().listen(event, (p) => handler(p as T));
}

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** A loaded SQLite file ("sqlite:<name>"); one host connection per file. */
export class Database {
  private constructor(readonly path: string) {}

  static async load(path: string): Promise<Database> {
    const handle = await invoke<string>("sql_load", { db: path });
    return new Database(handle);
  }

  execute(query: string, values: unknown[] = []): Promise<QueryResult> {
    return invoke<QueryResult>("sql_execute", { db: this.path, query, values });
  }

  select<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
    return invoke<T[]>("sql_select", { db: this.path, query, values });
  }

  /**
   * Writes a consistent copy of the file to `path` ("VACUUM INTO") on a
   * connection of the host's own, so this one keeps answering meanwhile.
   */
  async vacuumInto(path: string): Promise<void> {
    await invoke("sql_vacuum_into", { db: this.path, path });
  }

  close(): Promise<boolean> {
    return invoke<boolean>("sql_close", { db: this.path });
  }
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export const dialog = {
  /** Null when cancelled; a list when `multiple`. */
  open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
    return invoke("dialog_open", { options });
  },
  save(options: SaveDialogOptions = {}): Promise<string | null> {
    return invoke("dialog_save", { options });
  },
};

export const opener = {
  /** Opens an http(s) or mailto address in the system's handler. */
  openUrl(url: string): Promise<void> {
    return invoke("opener_open_url", { url });
  },
  /** Opens a local file or folder with the system's default application. */
  openPath(path: string): Promise<void> {
    return invoke("opener_open_path", { path });
  },
};

export const appWindow = {
  minimize: (): Promise<void> => invoke("window_minimize"),
  toggleMaximize: (): Promise<void> => invoke("window_toggle_maximize"),
  isMaximized: (): Promise<boolean> => invoke("window_is_maximized"),
  close: (): Promise<void> => invoke("window_close"),
  startDragging: (): Promise<void> => invoke("window_start_dragging"),
  /** Edges: "north", "south", "east", "west", "north-east", ... */
  startResizeDragging: (edge: string): Promise<void> =>
    invoke("window_start_resize_dragging", { edge }),
  isFullscreen: (): Promise<boolean> => invoke("window_is_fullscreen"),
  setFullscreen: (fullscreen: boolean): Promise<void> =>
    invoke("window_set_fullscreen", { fullscreen }),
  unminimize: (): Promise<void> => invoke("window_unminimize"),
  setFocus: (): Promise<void> => invoke("window_set_focus"),
};

export const paths = {
  appDataDir: (): Promise<string> => invoke("path_app_data_dir"),
  resourceDir: (): Promise<string> => invoke("path_resource_dir"),
  /** Joins with "/" and collapses doubled separators. */
  join(...parts: string[]): string {
    return parts
      .filter((p) => p.length > 0)
      .join("/")
      .replace(/\/{2,}/g, "/");
  },
};

export const app = {
  getVersion: (): Promise<string> => invoke("app_version"),
};

/** An update the host found and keeps under `rid`; the page never names an address. */
export interface HostUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

export type UpdateDownloadEvent =
  | { event: "Started"; contentLength: number | null }
  | { event: "Progress"; chunkLength: number }
  | { event: "Finished" };

export const updater = {
  /** The stable feed: null when no newer version is offered. */
  check: (): Promise<HostUpdate | null> => invoke("updater_check"),
  checkChannel: (channel: string): Promise<HostUpdate | null> =>
    invoke("updater_check_channel", { channel }),
  /** Downloads, verifies and installs; progress arrives as events until it settles. */
  async downloadAndInstall(
    rid: number,
    onEvent: (event: UpdateDownloadEvent) => void,
  ): Promise<void> {
    const unlisten = await listen<UpdateDownloadEvent & { rid: number }>(
      "quorvale://updater-progress",
      (payload) => {
        if (payload.rid === rid) onEvent(payload);
      },
    );
    try {
      await invoke("updater_download_and_install", { rid });
    } finally {
      unlisten();
    }
  },
};

export const processControl = {
  relaunch: (): Promise<void> => invoke("process_relaunch"),
};

/** Files dropped on the window, with their real paths. */
export interface DragDropEvent {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
  position?: { x: number; y: number };
}

export function onDragDrop(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  return listen<DragDropEvent>("quorvale://drag-drop", handler);
}

/**
 * Fetches an address of the host's schemes (asset, pdffile): a local file's
 * bytes. In the program this is the web view's fetch; in tests the harness
 * answers the same request.
 */
export function fetchLocal(url: string, headers: Record<string, string> = {}): Promise<Response> {
  const t = transport();
  return t.fetchLocal ? t.fetchLocal(url, headers) : fetch(url, { headers });
}

/** The address under which the web view can load a local file (media). */
export function convertFileSrc(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}
