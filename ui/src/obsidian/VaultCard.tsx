// One linked vault in Settings > Obsidian: its figures, its options and its
// actions. Text inputs clean what is typed and apply it when they lose focus.

import { useRef, useState } from "react";
import { ButtonGroup } from "../shell/settingsArea/controls";
import type { ObsidianCardSyntax, ObsidianVaultConfig } from "./config";
import type { ObsidianScanPreview } from "./scope";
import {
  applyFolders,
  applyTopicTags,
  cleanFolderInput,
  cleanMarkerInput,
  cleanSeparatorInput,
  cleanTagInput,
  describeCardSyntax,
  displayPath,
  pickFolderSuggestion,
  plural,
  suggestFolders,
} from "./settingsRules";
import type { ObsidianSyncResult } from "./sync";

/** Drops the input's edit without applying it and leaves the input. */
export type CancelDraft = () => void;

function DraftInput(props: {
  value: string;
  clean: (text: string) => string;
  apply: (text: string) => void;
  placeholder?: string;
  title?: string;
  disabled?: boolean;
  label: string;
  onDraft?: (text: string | null) => void;
  cancelRef?: { current: CancelDraft | null };
}) {
  const [draft, setDraft] = useState<string | null>(null);
  // The edit as typed, read when focus leaves: Escape and a picked
  // suggestion clear it first, so leaving then applies nothing.
  const held = useRef<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const set = (text: string | null) => {
    held.current = text;
    setDraft(text);
    props.onDraft?.(text);
  };
  const cancel = () => {
    set(null);
    input.current?.blur();
  };
  if (props.cancelRef) props.cancelRef.current = cancel;
  return (
    <input
      ref={input}
      type="text"
      aria-label={props.label}
      value={draft ?? props.value}
      placeholder={props.placeholder}
      title={props.title}
      disabled={props.disabled}
      onChange={(e) => set(props.clean(e.target.value))}
      onBlur={() => {
        const text = held.current;
        set(null);
        if (text !== null) props.apply(text);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") e.currentTarget.blur();
        if (e.key === "Escape") cancel();
      }}
    />
  );
}

function isSyncResult(
  result: ObsidianScanPreview | ObsidianSyncResult,
): result is ObsidianSyncResult {
  return "createdCards" in result;
}

function Figures({ result }: { result: ObsidianScanPreview | ObsidianSyncResult }) {
  return (
    <div className="obsidian-figures muted small">
      <span>{result.scanned} scanned</span>
      {result.ignoredByFolder ? <span>{result.ignoredByFolder} ignored</span> : null}
      <span>{plural(result.importableTopics, "topic")}</span>
      <span>{plural(result.parsedCards, "card")}</span>
      {result.srScheduleComments ? (
        <span>{result.srScheduleComments} SR schedules ignored</span>
      ) : null}
      {isSyncResult(result) ? (
        <span>
          {result.createdCards} new / {result.updatedCards} updated
        </span>
      ) : null}
    </div>
  );
}

export function VaultCard(props: {
  vault: ObsidianVaultConfig;
  result: ObsidianScanPreview | ObsidianSyncResult | null;
  /** What this vault is busy with, if anything. */
  busy: "preview" | "sync" | "watch" | null;
  onChange: (change: Partial<ObsidianVaultConfig>, forget?: boolean) => void;
  onPreview: () => void;
  onSync: () => void;
  onReRoot: () => void;
  onRemove: () => void;
}) {
  const { vault, result, busy } = props;
  const [folderDraft, setFolderDraft] = useState<{
    which: "include" | "exclude";
    text: string;
  } | null>(null);
  const [openFolders, setOpenFolders] = useState(false);
  const [openSyntax, setOpenSyntax] = useState(false);
  const mine = busy !== null;
  const syncing = busy === "sync" || busy === "watch";
  const cancelFolders = {
    include: useRef<CancelDraft | null>(null),
    exclude: useRef<CancelDraft | null>(null),
  };
  const syntax = vault.cardSyntax;
  const setSyntax = (change: Partial<ObsidianCardSyntax>) =>
    props.onChange({ cardSyntax: { ...syntax, ...change } }, true);
  const suggestions = result?.folderSuggestions ?? [];
  const taken = [...vault.includedFolders, ...vault.excludedFolders];
  const offered = folderDraft ? suggestFolders(folderDraft.text, suggestions, taken) : [];
  const appendFolder = (which: "includedFolders" | "excludedFolders", folder: string) => {
    if (vault[which].some((f) => f.toLowerCase() === folder.toLowerCase())) return;
    props.onChange({ [which]: [...vault[which], folder] });
  };
  const folderInput = (which: "include" | "exclude") => {
    const key = which === "include" ? "includedFolders" : "excludedFolders";
    return (
      <DraftInput
        label={which === "include" ? "Include folders" : "Ignore folders"}
        value={vault[key].join(", ")}
        clean={cleanFolderInput}
        apply={(text) => props.onChange({ [key]: applyFolders(text) })}
        onDraft={(text) => setFolderDraft(text === null ? null : { which, text })}
        cancelRef={cancelFolders[which]}
        placeholder={
          which === "include" ? "Blank = whole vault" : "Templates, Archive, Daily Notes"
        }
        title={
          which === "include"
            ? "Comma-separated folder names or relative paths to include; leave blank to watch the whole vault"
            : "Comma-separated folder names or relative paths to ignore during Obsidian preview and sync"
        }
      />
    );
  };
  const left = suggestions.filter((f) => !taken.some((t) => t.toLowerCase() === f.toLowerCase()));
  return (
    <div className="obsidian-vault" data-vault-id={vault.id}>
      <div className="obsidian-vault-head">
        <strong>{vault.name}</strong> <span className="muted small">{displayPath(vault.path)}</span>
        <span className="muted small">
          {vault.lastSyncedAt
            ? `Last synced ${new Date(vault.lastSyncedAt).toLocaleString()}`
            : "Not synced yet"}
        </span>
        <span className="pill">{vault.paused ? "Paused" : "Watching"}</span>
      </div>
      {result ? (
        <Figures result={result} />
      ) : (
        <div className="muted small">
          {busy === "preview" ? "Scanning vault…" : "Not scanned yet"}
        </div>
      )}
      <div className="setting-row">
        <span>Topics</span>
        <ButtonGroup
          label="Topics"
          value={vault.mode}
          options={[
            { value: "tag", label: "Tag" },
            { value: "all", label: "All" },
          ]}
          onChange={(mode) => props.onChange({ mode }, true)}
        />
        {vault.mode === "tag" ? (
          <DraftInput
            label="Topic tags"
            value={vault.topicTags.join(", ")}
            clean={cleanTagInput}
            apply={(text) => {
              const topicTags = applyTopicTags(text);
              props.onChange({ topicTags, topicTag: topicTags[0] }, true);
            }}
            placeholder="quorvale, school"
            title={`${plural(vault.topicTags.length, "tracked tag")}; separate tags with commas or spaces`}
          />
        ) : null}
      </div>
      <div className="setting-row">
        <span>Include folders</span>
        {folderInput("include")}
        <span>Ignore folders</span>
        {folderInput("exclude")}
        {offered.length ? (
          <div className="obsidian-suggestions">
            {offered.map((folder) => (
              <button
                type="button"
                key={folder}
                onMouseDown={(e) => {
                  e.preventDefault();
                  if (!folderDraft) return;
                  const key =
                    folderDraft.which === "include" ? "includedFolders" : "excludedFolders";
                  props.onChange({
                    [key]: applyFolders(pickFolderSuggestion(folderDraft.text, folder)),
                  });
                  cancelFolders[folderDraft.which].current?.();
                }}
              >
                {folder}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      <div
        className="setting-row"
        title="Loose .md files directly in the vault root. Folder notes still sync when this is hidden."
      >
        <span>Root notes</span>
        <ButtonGroup
          label="Root notes"
          value={vault.includeRootNotes ? "show" : "hide"}
          options={[
            {
              value: "show",
              label: "Show",
              title: "Import loose notes directly in the vault root when Include folders is blank.",
            },
            {
              value: "hide",
              label: "Hide",
              title: "Ignore loose root-level notes while still allowing notes inside folders.",
            },
          ]}
          onChange={(v) => props.onChange({ includeRootNotes: v === "show" })}
        />
      </div>
      <div
        className="setting-row"
        title="How Quorvale recognizes the same Obsidian note after edits, renames, and moves."
      >
        <span>Identity</span>
        <ButtonGroup
          label="Identity"
          value={vault.identityMode}
          options={[
            {
              value: "fingerprint",
              label: "No-write",
              title:
                "No-write: Quorvale never changes the vault. It tracks by path and content fingerprint, so rename/move recovery is best-effort and refuses risky matches.",
            },
            {
              value: "eid",
              label: "eid",
              title: "Best for renames and moves. Adds one eid: line to keep links stable.",
            },
          ]}
          onChange={(identityMode) => props.onChange({ identityMode })}
        />
      </div>
      <div
        className="setting-row"
        title="Hide imported flashcard answers inside topic/source reading views"
      >
        <span>Topic view</span>
        <ButtonGroup
          label="Topic view"
          value={vault.hideFlashcardsInTopics ? "hide" : "show"}
          options={[
            { value: "hide", label: "Hide cards" },
            { value: "show", label: "Show cards" },
          ]}
          onChange={(v) => props.onChange({ hideFlashcardsInTopics: v === "hide" }, true)}
        />
      </div>
      {suggestions.length ? (
        <div className="obsidian-folders">
          <button type="button" onClick={() => setOpenFolders(!openFolders)}>
            Folders{" "}
            <span className="muted small">
              {taken.length
                ? `${vault.includedFolders.length} included · ${vault.excludedFolders.length} ignored`
                : "Whole vault"}
            </span>
          </button>
          {openFolders ? (
            left.length ? (
              left.map((folder) => (
                <div
                  key={folder}
                  style={{ paddingInlineStart: `${folder.split("/").length - 1}em` }}
                >
                  {folder.split("/").pop()}{" "}
                  <button
                    type="button"
                    title={`Only sync ${folder}`}
                    onClick={() => appendFolder("includedFolders", folder)}
                  >
                    Include
                  </button>
                  <button
                    type="button"
                    title={`Ignore ${folder}`}
                    onClick={() => appendFolder("excludedFolders", folder)}
                  >
                    Ignore
                  </button>
                </div>
              ))
            ) : (
              <p className="muted small">Every folder is already included or ignored above.</p>
            )
          ) : null}
        </div>
      ) : null}
      <div className="obsidian-syntax">
        <button type="button" onClick={() => setOpenSyntax(!openSyntax)}>
          Card patterns &amp; syntax{" "}
          <span className="muted small">{describeCardSyntax(vault)}</span>
        </button>
        {openSyntax ? (
          <div>
            <div title="Flashcard import">
              Flashcards{" "}
              <ButtonGroup
                label="Flashcards"
                value={syntax.enabled ? "on" : "off"}
                options={[
                  { value: "on", label: "On" },
                  { value: "off", label: "Off" },
                ]}
                onChange={(v) => setSyntax({ enabled: v === "on" })}
              />
            </div>
            <fieldset disabled={!syntax.enabled} className={syntax.enabled ? undefined : "muted"}>
              <label>
                <input
                  type="checkbox"
                  checked={syntax.questionAnswer}
                  onChange={(e) => setSyntax({ questionAnswer: e.target.checked })}
                />{" "}
                One-way Q&amp;A: question{" "}
                <DraftInput
                  label="One-way separator"
                  value={syntax.questionSeparator}
                  clean={cleanSeparatorInput}
                  apply={(t) => setSyntax({ questionSeparator: t.trim() || "?" })}
                  disabled={!syntax.questionAnswer}
                />{" "}
                answer{" "}
                <span className="muted small">
                  separator line for a single question-to-answer card
                </span>
              </label>
              <label>
                <input
                  type="checkbox"
                  checked={syntax.reversedQuestionAnswer}
                  onChange={(e) => setSyntax({ reversedQuestionAnswer: e.target.checked })}
                />{" "}
                Reversed Q&amp;A: question{" "}
                <DraftInput
                  label="Reversed separator"
                  value={syntax.reversedQuestionSeparator}
                  clean={cleanSeparatorInput}
                  apply={(t) => setSyntax({ reversedQuestionSeparator: t.trim() || "??" })}
                  disabled={!syntax.reversedQuestionAnswer}
                />{" "}
                answer{" "}
                <span className="muted small">
                  separator line for two cards: question-to-answer and answer-to-question
                </span>
              </label>
              <label>
                <input
                  type="checkbox"
                  checked={syntax.curlyCloze}
                  onChange={(e) => setSyntax({ curlyCloze: e.target.checked })}
                />{" "}
                Cloze{" "}
                <DraftInput
                  label="Cloze opening marker"
                  value={syntax.clozePrefix}
                  clean={cleanMarkerInput}
                  apply={(t) => setSyntax({ clozePrefix: t || "{{" })}
                  disabled={!syntax.curlyCloze}
                />
                c1::answer
                <DraftInput
                  label="Cloze closing marker"
                  value={syntax.clozeSuffix}
                  clean={cleanMarkerInput}
                  apply={(t) => setSyntax({ clozeSuffix: t || "}}" })}
                  disabled={!syntax.curlyCloze}
                />{" "}
                <span className="muted small">
                  same cloze number hides together; different numbers create separate cards
                </span>
              </label>
              <label>
                <input
                  type="checkbox"
                  checked={syntax.highlightCloze}
                  onChange={(e) => setSyntax({ highlightCloze: e.target.checked })}
                />{" "}
                Highlight{" "}
                <DraftInput
                  label="Highlight marker"
                  value={syntax.highlightMarker}
                  clean={cleanMarkerInput}
                  apply={(t) => setSyntax({ highlightMarker: t || "==" })}
                  disabled={!syntax.highlightCloze}
                />
                answer{syntax.highlightMarker}{" "}
                <span className="muted small">
                  each marked highlight becomes its own cloze card
                </span>
              </label>
            </fieldset>
          </div>
        ) : null}
      </div>
      <div className="obsidian-actions">
        <button type="button" disabled={mine} onClick={props.onPreview}>
          {busy === "preview" ? "Previewing..." : "Preview"}
        </button>
        <button type="button" className="primary" disabled={mine} onClick={props.onSync}>
          {syncing ? "Syncing..." : "Sync now"}
        </button>
        <button type="button" onClick={() => props.onChange({ paused: !vault.paused })}>
          {vault.paused ? "Resume" : "Pause"}
        </button>
        <button type="button" onClick={props.onReRoot}>
          Re-root
        </button>
        <button type="button" title="Remove vault" onClick={props.onRemove}>
          Remove
        </button>
      </div>
    </div>
  );
}
