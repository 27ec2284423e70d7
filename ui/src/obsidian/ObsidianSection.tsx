// Settings > Obsidian: link vaults, set per vault what becomes a topic,
// which folders count, how notes are recognised and which card syntax is
// read; preview, sync on demand, pause, re-root and remove. Every change is
// saved and announced, so auto-sync restarts its watchers.

import { useCallback, useEffect, useRef, useState } from "react";
import type { SectionProps } from "../contracts/settingsSections";
import { dialog, failureText } from "../platform";
import { ConfirmDialog } from "../shell/settingsArea/controls";
import {
  loadObsidianVaults,
  newObsidianVaultConfig,
  type ObsidianVaultConfig,
  saveObsidianVaults,
} from "./config";
import {
  notifyObsidianSettingsChanged,
  OBSIDIAN_AUTOSYNC_EVENT,
  type ObsidianAutosyncStatus,
} from "./events";
import { discoverVaults } from "./host";
import { type ObsidianScanPreview, previewVaultScan } from "./scope";
import { displayPath, pathKey, plural, sortCandidates, type VaultCandidate } from "./settingsRules";
import { getObsidianSyncSummary, type ObsidianSyncSummary } from "./summary";
import { type ObsidianSyncResult, syncObsidianVault } from "./sync";
import { VaultCard } from "./VaultCard";

type VaultBusy = "preview" | "sync" | "watch";

import "./obsidian.css";

const lastSegment = (path: string) =>
  path
    .replace(/[\\/]+$/, "")
    .split(/[\\/]/)
    .pop() ?? "";
const errorText = (error: unknown) => failureText(error);

export default function ObsidianSection({ flash }: SectionProps) {
  const [vaults, setVaults] = useState<ObsidianVaultConfig[]>([]);
  const [summary, setSummary] = useState<ObsidianSyncSummary | null>(null);
  const [results, setResults] = useState<Record<string, ObsidianScanPreview | ObsidianSyncResult>>(
    {},
  );
  // What each vault is busy with; every vault has its own mark.
  const [busy, setBusy] = useState<Record<string, VaultBusy>>({});
  const [discovering, setDiscovering] = useState(false);
  const mark = useCallback((id: string, what: VaultBusy, on: boolean) => {
    setBusy(({ [id]: current, ...rest }) => {
      if (on) return current ? { ...rest, [id]: current } : { ...rest, [id]: what };
      return current === what ? rest : current ? { ...rest, [id]: current } : rest;
    });
  }, []);
  const [candidates, setCandidates] = useState<VaultCandidate[]>([]);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [askEid, setAskEid] = useState<ObsidianVaultConfig | null>(null);
  const previewed = useRef(new Set<string>());
  const vaultsRef = useRef(vaults);
  vaultsRef.current = vaults;

  const refreshSummary = useCallback(() => {
    getObsidianSyncSummary().then(setSummary, () => undefined);
  }, []);

  useEffect(() => {
    loadObsidianVaults().then(setVaults, () => setVaults([]));
    refreshSummary();
  }, [refreshSummary]);

  const save = useCallback(
    async (next: ObsidianVaultConfig[]) => {
      setVaults(next);
      const linked = new Set(next.map((v) => pathKey(v.path)));
      setCandidates((list) => list.filter((c) => !linked.has(pathKey(c.path))));
      await saveObsidianVaults(next);
      notifyObsidianSettingsChanged();
      refreshSummary();
    },
    [refreshSummary],
  );

  const updateVault = (id: string, change: Partial<ObsidianVaultConfig>, forget = false) => {
    const next = vaultsRef.current.map((v) => (v.id === id ? { ...v, ...change } : v));
    if (forget) setResults(({ [id]: _, ...rest }) => rest);
    void save(next);
  };

  // Automatic previews, without messages, for vaults not yet previewed here.
  useEffect(() => {
    for (const vault of vaults) {
      if (vault.paused || previewed.current.has(vault.id)) continue;
      previewed.current.add(vault.id);
      mark(vault.id, "preview", true);
      previewVaultScan(vault)
        .then(
          (preview) => setResults((r) => (r[vault.id] ? r : { ...r, [vault.id]: preview })),
          () => undefined,
        )
        .finally(() => mark(vault.id, "preview", false));
    }
  }, [vaults, mark]);

  useEffect(() => {
    const onStatus = (event: Event) => {
      const detail = (event as CustomEvent<ObsidianAutosyncStatus>).detail;
      mark(detail.vaultId, "watch", detail.status === "syncing");
      if (detail.status === "synced" && detail.result) {
        const result = detail.result;
        setResults((r) => ({ ...r, [detail.vaultId]: result }));
        setVaults((list) =>
          list.map((v) => (v.id === detail.vaultId ? { ...v, lastSyncedAt: detail.syncedAt } : v)),
        );
        refreshSummary();
      }
    };
    window.addEventListener(OBSIDIAN_AUTOSYNC_EVENT, onStatus);
    return () => window.removeEventListener(OBSIDIAN_AUTOSYNC_EVENT, onStatus);
  }, [refreshSummary, mark]);

  const addVault = async () => {
    try {
      const chosen = await dialog.open({ directory: true, title: "Connect Obsidian vault" });
      if (typeof chosen !== "string") return;
      if (vaults.some((v) => pathKey(v.path) === pathKey(chosen))) {
        flash("That vault is already connected.");
        return;
      }
      await save([...vaults, newObsidianVaultConfig(chosen)]);
      flash("Obsidian vault added — scanning…");
    } catch (error) {
      flash(`Couldn't add vault: ${errorText(error)}`);
    }
  };

  const autoDetect = async () => {
    setDiscovering(true);
    try {
      const found = await discoverVaults();
      const linked = new Set(vaults.map((v) => pathKey(v.path)));
      const seen = new Set<string>();
      const list: VaultCandidate[] = [];
      for (const v of found) {
        if (!v.path || linked.has(pathKey(v.path)) || seen.has(pathKey(v.path))) continue;
        seen.add(pathKey(v.path));
        const count = v.noteCount ?? v.note_count;
        list.push({
          name: v.name || lastSegment(v.path),
          path: v.path,
          noteCount: typeof count === "number" ? count : null,
        });
      }
      setCandidates(sortCandidates(list));
      setSelected(new Set());
      if (list.length === 0)
        flash(
          found.length
            ? "Discovered vaults are already connected."
            : "No Obsidian vaults found automatically.",
        );
      else flash(`Found ${plural(list.length, "vault")}. Select the ones to connect.`);
    } catch (error) {
      flash(`Vault discovery failed: ${errorText(error)}`);
    } finally {
      setDiscovering(false);
    }
  };

  const addSelected = async () => {
    const linked = new Set(vaults.map((v) => pathKey(v.path)));
    const chosen = candidates.filter((c) => selected.has(c.path) && !linked.has(pathKey(c.path)));
    if (chosen.length === 0) {
      flash("Select at least one discovered vault.");
      return;
    }
    await save([...vaults, ...chosen.map((c) => newObsidianVaultConfig(c.path, c.name))]);
    setCandidates([]);
    flash(`Added ${plural(chosen.length, "vault")} — scanning…`);
  };

  const preview = async (vault: ObsidianVaultConfig) => {
    mark(vault.id, "preview", true);
    try {
      const result = await previewVaultScan(vault);
      setResults((r) => ({ ...r, [vault.id]: result }));
      flash(
        `Preview ready: ${plural(result.importableTopics, "topic")}, ${plural(result.parsedCards, "card")}.`,
      );
    } catch (error) {
      flash(`Preview failed: ${errorText(error)}`);
    } finally {
      mark(vault.id, "preview", false);
    }
  };

  const syncNow = async (vault: ObsidianVaultConfig) => {
    mark(vault.id, "sync", true);
    try {
      const result = await syncObsidianVault(vault);
      setResults((r) => ({ ...r, [vault.id]: result }));
      const latest = vaultsRef.current.map((v) =>
        v.id === vault.id ? { ...v, lastSyncedAt: Date.now() } : v,
      );
      await save(latest);
      flash(
        `Synced ${plural(result.createdSources + result.updatedSources, "topic")} and ${plural(result.createdCards + result.updatedCards, "card")}.`,
      );
    } catch (error) {
      flash(`Sync failed: ${errorText(error)}`);
    } finally {
      mark(vault.id, "sync", false);
    }
  };

  const reRoot = async (vault: ObsidianVaultConfig) => {
    const chosen = await dialog
      .open({ directory: true, title: `Locate ${vault.name}` })
      .catch(() => null);
    if (typeof chosen !== "string") return;
    const moved = {
      ...vault,
      path: chosen,
      name: vault.name || lastSegment(chosen),
      paused: false,
    };
    try {
      const result = await previewVaultScan(moved);
      setResults((r) => ({ ...r, [vault.id]: result }));
    } catch (error) {
      flash(`Re-root failed: ${errorText(error)}`);
      return;
    }
    await save(vaultsRef.current.map((v) => (v.id === vault.id ? moved : v)));
    flash("Vault path updated.");
  };

  const anyActive = vaults.some((v) => !v.paused);
  const warnings = summary
    ? [
        summary.sourceChangedNotes ? plural(summary.sourceChangedNotes, "changed note") : "",
        summary.removedCards ? plural(summary.removedCards, "removed card") : "",
        summary.orphanedNotes ? plural(summary.orphanedNotes, "orphaned note") : "",
      ].filter(Boolean)
    : [];
  return (
    <div className="settings-section settings-obsidian">
      <p className="muted">
        <span className="pill">Beta</span> Connect one or more Obsidian vault folders. Topic tags
        and flashcard syntax are configurable per vault; card sync still watches every note in the
        vault.
      </p>
      <div className="obsidian-overview">
        <span>
          Vaults <strong data-figure="vaults">{summary?.vaults ?? vaults.length}</strong>
        </span>
        <span>
          Linked cards <strong data-figure="linked-cards">{summary?.activeCards ?? 0}</strong>
        </span>
        <span>
          Last synced{" "}
          <strong>
            {summary?.lastSynced ? new Date(summary.lastSynced).toLocaleString() : "Never"}
          </strong>
        </span>
        <span className="pill">{anyActive ? "Active" : "Paused"}</span>
      </div>
      {warnings.length ? <div className="obsidian-warning">{warnings.join(" · ")}</div> : null}
      <div className="obsidian-toolbar">
        <button type="button" onClick={() => void addVault()}>
          + Add vault...
        </button>
        <button type="button" disabled={discovering} onClick={() => void autoDetect()}>
          {discovering ? "Discovering..." : "Auto-detect vaults"}
        </button>
      </div>
      {candidates.length ? (
        <div className="obsidian-discovered">
          <strong>Detected vaults</strong>
          <span className="muted small">Best matches first · {selected.size} selected</span>
          <div>
            <button
              type="button"
              onClick={() => setSelected(new Set(candidates.map((c) => c.path)))}
            >
              Select all
            </button>
            <button type="button" onClick={() => setSelected(new Set())}>
              Clear
            </button>
            <button type="button" onClick={() => setCandidates([])}>
              Hide results
            </button>
            <button
              type="button"
              className="primary"
              disabled={selected.size === 0}
              onClick={() => void addSelected()}
            >
              Add selected
            </button>
          </div>
          {candidates.map((c) => (
            <label key={c.path} className="obsidian-candidate">
              <input
                type="checkbox"
                checked={selected.has(c.path)}
                onChange={(event) =>
                  setSelected((s) => {
                    const next = new Set(s);
                    if (event.target.checked) next.add(c.path);
                    else next.delete(c.path);
                    return next;
                  })
                }
              />
              <span>{c.name}</span> <span className="muted small">{displayPath(c.path)}</span>
              {c.noteCount !== null ? (
                <span className="muted small"> {plural(c.noteCount, "note")}</span>
              ) : null}
            </label>
          ))}
        </div>
      ) : null}
      {vaults.length === 0 ? (
        <p className="muted">No Obsidian vaults connected yet.</p>
      ) : (
        vaults.map((vault) => (
          <VaultCard
            key={vault.id}
            vault={vault}
            result={results[vault.id] ?? null}
            busy={busy[vault.id] ?? null}
            onChange={(change, forget) => {
              if (change.identityMode === "eid" && vault.identityMode !== "eid")
                setAskEid({ ...vault, ...change });
              else updateVault(vault.id, change, forget);
            }}
            onPreview={() => void preview(vault)}
            onSync={() => void syncNow(vault)}
            onReRoot={() => void reRoot(vault)}
            onRemove={() => void save(vaults.filter((v) => v.id !== vault.id))}
          />
        ))
      )}
      {askEid ? (
        <ConfirmDialog
          onCancel={() => setAskEid(null)}
          actions={
            <>
              <button type="button" data-autofocus onClick={() => setAskEid(null)}>
                Cancel
              </button>
              <button
                type="button"
                className="primary"
                onClick={() => {
                  updateVault(askEid.id, { identityMode: "eid" }, true);
                  setAskEid(null);
                }}
              >
                Use eid
              </button>
            </>
          }
        >
          <p>
            Use eid? Quorvale adds one eid: line to each synced note so links survive renames and
            moves.
          </p>
        </ConfirmDialog>
      ) : null}
    </div>
  );
}
