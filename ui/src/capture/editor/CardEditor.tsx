// The card editor: a modal dialog in which a card of any kind but an image
// occlusion is written or rewritten. Nothing is written before the save; one
// save writes all its cards and tags together (cardSave). Pictures pasted or
// dropped into fields go to the media store at once.

import { useEffect, useMemo, useRef, useState } from "react";
import { importFileToMedia, mediaAssetUrl, saveMediaBase64 } from "../../media/mediaStore";
import { failureText, onDragDrop } from "../../platform";
import { clozeAnswersText, countClozes, renderClozeHtml } from "../../reading/text/clozeMarkdown";
import { MarkdownContent } from "../../reading/text/MarkdownContent";
import { newId } from "../../storage/repositories/common";
import { insertTemplate, listTemplates } from "../../storage/repositories/templates";
import { getSetting } from "../../storage/settings";
import { type DeckRow, listDecks } from "../../study/decks/decks";
import { clipboardFiles, clipboardImages, pasteCarriesNothing } from "../add/clipboardImages";
import {
  audioExtension,
  cardImageExtension,
  isAudioFile,
  isImageFile,
  readAsDataUrl,
} from "../add/fileExtensions";
import { CardCheckPanel } from "../ai/CardCheckPanel";
import { canCheckCard, cardQualityInput } from "../ai/cardQualityInput";
import {
  type EditorFilesContext,
  NoteMarkdownEditor,
  type NoteMarkdownEditorHandle,
} from "../noteEditor/NoteMarkdownEditor";
import {
  type Attachment,
  buildCardRecords,
  type CardDraft,
  type CardMode,
  canSave,
  cardModes,
  clampInt,
  draftForAnother,
  openDraft,
  switchMode,
  type TemplateChoice,
} from "./cardDraft";
import { markCardEditorOpen } from "./cardEditorOpen";
import { serializeCardFields } from "./cardFields";
import { saveNewCards, saveRewrite } from "./cardSave";
import {
  parseTemplateFields,
  serializeTemplateFields,
  templateBuilderDefaults,
} from "./cardTemplates";
import { insertClozeAtRange, nextClozeNumber } from "./clozeEdits";
import { TagInput } from "./TagInput";
import "./cardEditor.css";

export interface CardEditorProps {
  sourceId?: string | null;
  parentId?: string | null;
  locator?: string | null;
  contextHint?: string;
  initialText?: string;
  initialMode?: CardMode;
  itemId?: string;
  initialFields?: string;
  initialTemplateId?: string | null;
  initialTags?: string[];
  onSaved: (firstItemId?: string, info?: { continueEditing: boolean; itemIds: string[] }) => void;
  onCancel: () => void;
  beforeCreate?: () => boolean | Promise<boolean>;
  allowSaveAndAnother?: boolean;
}

type FieldKey =
  | "front"
  | "back"
  | "clozeText"
  | "choicePrompt"
  | "typePrompt"
  | "typeAnswer"
  | "aliases"
  | "sliderQuestion"
  | "why"
  | `template:${string}`;

const FRONT_FIELDS = new Set<FieldKey>([
  "front",
  "clozeText",
  "choicePrompt",
  "typePrompt",
  "sliderQuestion",
]);
const BACK_FIELDS = new Set<FieldKey>(["back", "typeAnswer"]);
const IMAGE_NAMES = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "avif"];
const AUDIO_NAMES = ["mp3", "wav", "ogg", "m4a", "aac", "flac", "webm", "opus", "aiff", "aif"];

function mainField(mode: CardMode, template: TemplateChoice | null): FieldKey {
  switch (mode) {
    case "cloze":
      return "clozeText";
    case "choice":
    case "truefalse":
      return "choicePrompt";
    case "type":
      return "typePrompt";
    case "slider":
      return "sliderQuestion";
    case "template":
      return template?.fields[0] ? `template:${template.fields[0].name}` : "front";
    default:
      return "front";
  }
}

function toChoice(row: {
  id: string;
  name: string;
  fields: string;
  front: string;
  back: string;
}): TemplateChoice {
  return {
    id: row.id,
    name: row.name,
    fields: parseTemplateFields(row.fields),
    front: row.front,
    back: row.back,
  };
}

const pathExtension = (path: string) =>
  (path.split(/[\\/]/).pop() ?? "").split(".").pop()?.toLowerCase() ?? "";

export function CardEditor(props: CardEditorProps) {
  const isNew = props.itemId === undefined;
  const [draft, setDraft] = useState<CardDraft>(() =>
    openDraft({
      initialFields: props.initialFields,
      initialText: props.initialText,
      initialMode: props.initialMode,
      initialTemplateId: props.initialTemplateId,
    }),
  );
  const [tags, setTags] = useState<string[]>(props.initialTags ?? []);
  const [decks, setDecks] = useState<DeckRow[]>([]);
  const [deckId, setDeckId] = useState<string | null>(null);
  const [templates, setTemplates] = useState<TemplateChoice[]>([]);
  const [sliderOffered, setSliderOffered] = useState(draft.mode === "slider");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [builder, setBuilder] = useState<null | {
    name: string;
    fields: string;
    front: string;
    back: string;
  }>(null);
  const [sliderPreview, setSliderPreview] = useState<string | null>(null);
  const fields = useRef(new Map<FieldKey, NoteMarkdownEditorHandle>());
  const dialog = useRef<HTMLDivElement>(null);
  const lastFocused = useRef<FieldKey | null>(null);
  const savingNow = useRef(false);
  const plannedIds = useRef<{ key: string; ids: string[] } | null>(null);
  const latest = useRef({ draft, props });
  latest.current = { draft, props };

  const template = templates.find((t) => t.id === draft.templateId) ?? null;
  const update = (patch: Partial<CardDraft>) => setDraft((d) => ({ ...d, ...patch }));

  useEffect(() => markCardEditorOpen(), []);

  // Decks, templates and the slider setting; a failure only leaves the chooser out.
  useEffect(() => {
    let live = true;
    if (isNew) {
      listDecks().then(
        (rows) => {
          if (!live) return;
          setDecks(rows);
          setDeckId(rows.find((d) => d.is_default === 1)?.id ?? rows[0]?.id ?? null);
        },
        () => undefined,
      );
    }
    listTemplates().then(
      (rows) => {
        if (!live) return;
        const list = rows.map(toChoice);
        setTemplates(list);
        setDraft((d) => (d.templateId === null && list[0] ? { ...d, templateId: list[0].id } : d));
      },
      () => undefined,
    );
    getSetting("add_show_hand_import").then(
      (v) => live && v === "true" && setSliderOffered(true),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [isNew]);

  // Focus goes to the mode's main field once it exists.
  // biome-ignore lint/correctness/useExhaustiveDependencies: only when the dialog opens
  useEffect(() => {
    const t = window.setTimeout(
      () => fields.current.get(mainField(draft.mode, template))?.focus(),
      0,
    );
    return () => window.clearTimeout(t);
  }, []);

  // The slider's reference image preview.
  useEffect(() => {
    const image = draft.sliderImage;
    if (!image) return setSliderPreview(null);
    if (image.kind === "new") return setSliderPreview(image.dataUrl);
    let live = true;
    mediaAssetUrl(image.path).then(
      (url) => live && setSliderPreview(url),
      () => live && setSliderPreview(null),
    );
    return () => {
      live = false;
    };
  }, [draft.sliderImage]);

  const cancel = () => latest.current.props.onCancel();

  /** Saves picked or pasted image files; answers their Markdown lines. */
  const saveImages = async (files: File[]): Promise<string[]> => {
    const lines: string[] = [];
    for (const file of files) {
      try {
        const data = await readAsDataUrl(file);
        const path = await saveMediaBase64(
          data,
          cardImageExtension(file.name, file.type),
          "images",
        );
        lines.push(`![](media:${path})`);
      } catch (e) {
        console.warn("[card-editor] an image could not be saved", e);
        setError("Couldn't save that image.");
      }
    }
    return lines;
  };

  /** An audio attachment goes to the field's side; from no side, the first free side. */
  const attachAudio = (field: FieldKey | null, attachment: Attachment) => {
    if (latest.current.draft.mode === "slider") {
      setError("Audio attachments are available on text cards.");
      return;
    }
    setDraft((d) => {
      if (field && FRONT_FIELDS.has(field)) return { ...d, audioFront: attachment };
      if (field && BACK_FIELDS.has(field)) return { ...d, audioBack: attachment };
      if (!d.audioFront) return { ...d, audioFront: attachment };
      if (!d.audioBack) return { ...d, audioBack: attachment };
      return { ...d, audioFront: attachment };
    });
  };

  const takeFiles = async (
    field: FieldKey | null,
    files: File[],
    insert: (text: string) => void,
  ) => {
    const images = files.filter(isImageFile);
    const audio = files.filter(isAudioFile);
    if (images.length === 0 && audio.length === 0) {
      setError("Drop images, GIFs, or audio files into the card.");
      return;
    }
    if (images.length > 0) {
      if (latest.current.draft.mode === "slider") {
        const file = images[0] as File;
        try {
          update({
            sliderImage: {
              kind: "new",
              dataUrl: await readAsDataUrl(file),
              ext: cardImageExtension(file.name, file.type),
            },
          });
        } catch {
          setError("Could not read file.");
        }
      } else {
        const lines = await saveImages(images);
        if (lines.length > 0) insert(lines.join("\n"));
      }
    }
    for (const file of audio) {
      try {
        attachAudio(field, {
          kind: "pending",
          dataUrl: await readAsDataUrl(file),
          ext: audioExtension(file.name, file.type),
        });
      } catch {
        setError("File read failed");
      }
    }
  };

  const fieldFiles = (key: FieldKey) => (files: File[], context: EditorFilesContext) => {
    void takeFiles(key, files, context.insertText);
    return true;
  };

  const makeCloze = () => {
    const handle = fields.current.get("clozeText");
    const text = latest.current.draft.clozeText;
    const sel = handle?.getSelection();
    if (!handle || !sel) return;
    const result = insertClozeAtRange(text, sel.start, sel.end, nextClozeNumber(text));
    if (result.caret === null) return;
    update({ clozeText: result.text });
    const caret = result.caret;
    window.setTimeout(() => handle.focus({ start: caret, end: caret }), 0);
  };

  const save = async (continueEditing = false) => {
    const { draft: d, props: p } = latest.current;
    const tpl = templates.find((t) => t.id === d.templateId) ?? null;
    if (savingNow.current || !canSave(d, tpl?.fields ?? null)) return;
    savingNow.current = true;
    setSaving(true);
    setError(null);
    try {
      if (isNew && p.beforeCreate && !(await p.beforeCreate())) return;
      const saveAudio = (a: Attachment | null) =>
        !a
          ? Promise.resolve(undefined)
          : a.kind === "saved"
            ? Promise.resolve(a.path)
            : saveMediaBase64(a.dataUrl, a.ext, "audio");
      const [audioFront, audioBack] = await Promise.all([
        saveAudio(d.audioFront),
        saveAudio(d.audioBack),
      ]);
      const image = d.sliderImage;
      const sliderImage =
        d.mode !== "slider" || !image
          ? undefined
          : image.kind === "kept"
            ? image.path
            : await saveMediaBase64(image.dataUrl, image.ext, "images");
      const built = buildCardRecords(d, {
        media: { audioFront, audioBack, sliderImage },
        template: tpl,
        isNew,
        previousFields: p.initialFields,
      });
      const jsons = built.records.map(serializeCardFields);
      if (!isNew && p.itemId) {
        await saveRewrite(p.itemId, jsons[0] as string, built.templateId, tags);
        p.onSaved();
        return;
      }
      // The same records retried keep their ids, so a lost answer never doubles them.
      const key = JSON.stringify([jsons, built.templateId, deckId, tags]);
      if (plannedIds.current?.key !== key)
        plannedIds.current = { key, ids: jsons.map(() => newId()) };
      const ids = plannedIds.current.ids;
      await saveNewCards(
        jsons.map((fields, i) => ({ id: ids[i] as string, fields, templateId: built.templateId })),
        {
          sourceId: p.sourceId ?? null,
          parentId: p.parentId ?? null,
          deckId,
          locator: p.locator ?? null,
        },
        tags,
      );
      plannedIds.current = null;
      if (continueEditing) setDraft((cur) => draftForAnother(cur, clozeAnswersText));
      p.onSaved(ids[0], { continueEditing, itemIds: ids });
    } catch (e) {
      setError(e instanceof Error ? e.message : failureText(e));
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  // Escape anywhere cancels; a paste outside the text fields puts a picture into a field.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      if (event.key === "Escape") {
        event.preventDefault();
        cancel();
      } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        void save();
      }
    };
    const onPaste = (event: ClipboardEvent) => {
      const target = event.target as Node | null;
      if ([...fields.current.values()].some((h) => h.containsTarget(target))) return;
      if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return;
      const data = event.clipboardData;
      if (!data) return;
      const key = lastFocused.current ?? mainField(latest.current.draft.mode, null);
      const insert = (text: string) => fields.current.get(key)?.insertText(text);
      const images = clipboardFiles(data).filter(isImageFile);
      if (images.length > 0) {
        event.preventDefault();
        void takeFiles(key, images, insert);
      } else if (pasteCarriesNothing(data)) {
        event.preventDefault();
        clipboardImages().then(
          (found) => (found.length > 0 ? takeFiles(key, found, insert) : undefined),
          () => setError("Could not read file."),
        );
      }
    };
    // File drags outside the dialog never reach the page behind it.
    const stopOutside = (event: DragEvent) => {
      if (!event.dataTransfer?.types.includes("Files")) return;
      if (dialog.current?.contains(event.target as Node)) return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("paste", onPaste);
    window.addEventListener("dragover", stopOutside, true);
    window.addEventListener("drop", stopOutside, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("paste", onPaste);
      window.removeEventListener("dragover", stopOutside, true);
      window.removeEventListener("drop", stopOutside, true);
    };
  });

  // Files dropped from the system arrive as paths with a pointer position.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the listener reads the draft through `latest`
  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    onDragDrop(async (event) => {
      if (event.type !== "drop" || event.paths.length === 0) return;
      const ratio = window.devicePixelRatio || 1;
      const at = event.position
        ? document.elementFromPoint(event.position.x / ratio, event.position.y / ratio)
        : null;
      let key: FieldKey | null = null;
      for (const [k, h] of fields.current) if (at && h.containsTarget(at)) key = k;
      const target = key ?? mainField(latest.current.draft.mode, null);
      fields.current.get(target)?.focus();
      const lines: string[] = [];
      let failed = false;
      let usable = false;
      for (const path of event.paths) {
        const ext = pathExtension(path);
        try {
          if (IMAGE_NAMES.includes(ext)) {
            usable = true;
            const saved = await importFileToMedia(path, "images", ext === "jpeg" ? "jpg" : ext);
            if (latest.current.draft.mode === "slider")
              update({ sliderImage: { kind: "kept", path: saved } });
            else lines.push(`![](media:${saved})`);
          } else if (AUDIO_NAMES.includes(ext)) {
            usable = true;
            attachAudio(key, { kind: "saved", path: await importFileToMedia(path, "audio", ext) });
          }
        } catch (e) {
          console.warn("[card-editor] a dropped file could not be copied", e);
          failed = true;
        }
      }
      if (lines.length > 0) fields.current.get(target)?.insertText(lines.join("\n"));
      if (!usable) setError("Drop images, GIFs, or audio files into the card.");
      else if (failed) setError("Couldn't import every dropped file.");
    }).then(
      (unlisten) => {
        if (live) stop = unlisten;
        else unlisten();
      },
      () => undefined,
    );
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  const field = (
    key: FieldKey,
    value: string,
    set: (v: string) => void,
    label: string,
    rows = 3,
  ) => (
    <NoteMarkdownEditor
      key={key}
      ref={(h) => {
        if (h) fields.current.set(key, h);
        else fields.current.delete(key);
      }}
      value={value}
      onChange={set}
      toolbar="compact"
      placeholder={label}
      ariaLabel={label}
      minRows={rows}
      className={`card-editor-field card-editor-field-${key.replace(":", "-")}`}
      onKeyDown={(event) => {
        lastFocused.current = key;
        if (
          key === "clozeText" &&
          event.ctrlKey &&
          event.shiftKey &&
          event.key.toLowerCase() === "c"
        ) {
          event.preventDefault();
          makeCloze();
        }
      }}
      onFiles={fieldFiles(key)}
      onSaveShortcut={() => void save()}
      onCancelShortcut={cancel}
    />
  );

  const clozeCount = countClozes(draft.clozeText);
  const saveAllowed = !saving && canSave(draft, template?.fields ?? null);
  const modes = cardModes.filter((m) => m.mode !== "slider" || sliderOffered);
  const offerAnother =
    props.allowSaveAndAnother && isNew && (draft.mode === "qa" || draft.mode === "cloze");
  const primary = saving
    ? "Saving..."
    : !isNew
      ? "Save changes [Ctrl+Enter]"
      : draft.mode === "cloze" && draft.separate && clozeCount > 1
        ? `Save ${clozeCount} cards [Ctrl+Enter]`
        : "Save card [Ctrl+Enter]";

  const preview = useMemo(
    () =>
      clozeCount > 0
        ? {
            question: renderClozeHtml(draft.clozeText, false),
            answer: renderClozeHtml(draft.clozeText, true),
          }
        : null,
    [draft.clozeText, clozeCount],
  );

  const saveTemplate = async () => {
    if (!builder) return;
    const names = [
      ...new Set(
        builder.fields
          .split(/[\n,]/)
          .map((f) => f.trim())
          .filter((f) => f !== ""),
      ),
    ];
    if (builder.name.trim() === "" || names.length === 0) {
      setError("Template needs a name and at least one field.");
      return;
    }
    try {
      const row = await insertTemplate({
        name: builder.name.trim(),
        fields: serializeTemplateFields(names.map((name) => ({ name, type: "markdown" }))),
        front: builder.front.trim() || `{{${names[0]}}}`,
        back: builder.back.trim() || "{{FrontSide}}",
      });
      const choice = toChoice(row);
      setTemplates((list) => [...list, choice].sort((a, b) => a.name.localeCompare(b.name)));
      setDraft((d) => ({ ...d, mode: "template", templateId: choice.id }));
      setBuilder(null);
      setError(null);
    } catch (e) {
      setError(failureText(e));
    }
  };

  const audioChip = (side: "front" | "back") => {
    const a = side === "front" ? draft.audioFront : draft.audioBack;
    if (!a) return null;
    return (
      <span className="card-editor-chip">
        Audio · {side}
        <button
          type="button"
          aria-label={`Remove ${side} audio`}
          onClick={() => update(side === "front" ? { audioFront: null } : { audioBack: null })}
        >
          x
        </button>
      </span>
    );
  };

  return (
    <div className="card-editor-backdrop">
      <div
        ref={dialog}
        className="card-editor-modal"
        role="dialog"
        aria-modal="true"
        aria-label={isNew ? "New flashcard" : "Rewrite card"}
      >
        <header className="card-editor-header">
          <h2>{isNew ? "New flashcard" : "Rewrite card"}</h2>
          {props.contextHint ? <span className="muted small">{props.contextHint}</span> : null}
          {props.locator ? <span className="muted small">source linked</span> : null}
          <button type="button" className="card-editor-close" aria-label="Close" onClick={cancel}>
            ✕
          </button>
        </header>
        <div className="card-editor-modes" role="tablist" aria-label="Card type">
          {modes.map((m) => (
            <button
              type="button"
              role="tab"
              key={m.mode}
              aria-selected={draft.mode === m.mode}
              className={draft.mode === m.mode ? "active" : undefined}
              onClick={() => setDraft((d) => switchMode(d, m.mode))}
            >
              {m.label}
            </button>
          ))}
        </div>
        <div className="card-editor-body">
          {draft.mode === "qa" || draft.mode === "media" ? (
            <>
              {field(
                "front",
                draft.front,
                (v) => update({ front: v }),
                draft.mode === "media" ? "Prompt (image, sound or text)" : "Front",
              )}
              {field("back", draft.back, (v) => update({ back: v }), "Back")}
              {draft.mode === "qa" && isNew ? (
                <label className="card-editor-check">
                  <input
                    type="checkbox"
                    checked={draft.reverse}
                    onChange={(e) => update({ reverse: e.target.checked })}
                  />
                  Create reverse card too
                </label>
              ) : null}
            </>
          ) : null}
          {draft.mode === "cloze" ? (
            <>
              {field(
                "clozeText",
                draft.clozeText,
                (v) => update({ clozeText: v }),
                "Cloze text",
                4,
              )}
              <div className="card-editor-row">
                <button type="button" onMouseDown={(e) => e.preventDefault()} onClick={makeCloze}>
                  Make cloze ⟦c{nextClozeNumber(draft.clozeText)}⟧
                </button>
                <span className="muted small">
                  {clozeCount === 0
                    ? "No deletions yet — select text and click Make cloze."
                    : `${clozeCount} ${clozeCount === 1 ? "deletion." : "deletions."}`}
                </span>
              </div>
              {isNew && clozeCount > 1 ? (
                <div className="card-editor-row">
                  <span>Save as</span>
                  <label>
                    <input
                      type="radio"
                      checked={!draft.separate}
                      onChange={() => update({ separate: false })}
                    />{" "}
                    One card
                  </label>
                  <label>
                    <input
                      type="radio"
                      checked={draft.separate}
                      onChange={() => update({ separate: true })}
                    />{" "}
                    {clozeCount} separate cards
                  </label>
                </div>
              ) : null}
              {preview ? (
                <div className="card-editor-preview">
                  <MarkdownContent
                    text={preview.question}
                    className="card-editor-preview-question"
                  />
                  <MarkdownContent text={preview.answer} className="card-editor-preview-answer" />
                </div>
              ) : null}
            </>
          ) : null}
          {draft.mode === "choice" || draft.mode === "truefalse" ? (
            <>
              {field(
                "choicePrompt",
                draft.choicePrompt,
                (v) => update({ choicePrompt: v }),
                "Question",
              )}
              <div className="card-editor-options">
                {draft.options.map((option, i) => (
                  // biome-ignore lint/suspicious/noArrayIndexKey: options are positions
                  <div key={i} className="card-editor-row">
                    <input
                      type="radio"
                      name="card-editor-correct"
                      aria-label={`Option ${i + 1} is correct`}
                      checked={draft.correctIndex === i}
                      onChange={() => update({ correctIndex: i })}
                    />
                    <input
                      type="text"
                      value={option}
                      readOnly={draft.mode === "truefalse"}
                      aria-label={`Option ${i + 1}`}
                      onChange={(e) =>
                        update({
                          options: draft.options.map((o, j) => (j === i ? e.target.value : o)),
                        })
                      }
                    />
                  </div>
                ))}
                {draft.mode === "choice" && draft.options.length < 6 ? (
                  <button type="button" onClick={() => update({ options: [...draft.options, ""] })}>
                    Add option
                  </button>
                ) : null}
              </div>
            </>
          ) : null}
          {draft.mode === "type" ? (
            <>
              {field("typePrompt", draft.typePrompt, (v) => update({ typePrompt: v }), "Question")}
              {field("typeAnswer", draft.typeAnswer, (v) => update({ typeAnswer: v }), "Answer", 1)}
              {field(
                "aliases",
                draft.aliases,
                (v) => update({ aliases: v }),
                "Also accept (one per line)",
                2,
              )}
            </>
          ) : null}
          {draft.mode === "slider" ? (
            <>
              {field(
                "sliderQuestion",
                draft.sliderQuestion,
                (v) => update({ sliderQuestion: v }),
                "Question",
              )}
              <div className="card-editor-row">
                <label>
                  Target %{" "}
                  <input
                    type="number"
                    min={0}
                    max={100}
                    value={draft.sliderTarget}
                    onChange={(e) =>
                      update({ sliderTarget: clampInt(Number(e.target.value), 0, 100) })
                    }
                  />
                </label>
                <label>
                  Tolerance %{" "}
                  <input
                    type="number"
                    min={0}
                    max={50}
                    value={draft.sliderTolerance}
                    onChange={(e) =>
                      update({ sliderTolerance: clampInt(Number(e.target.value), 0, 50) })
                    }
                  />
                </label>
              </div>
              {sliderPreview ? (
                <img className="card-editor-slider-image" src={sliderPreview} alt="" />
              ) : null}
            </>
          ) : null}
          {draft.mode === "template" ? (
            <>
              <div className="card-editor-row">
                <select
                  aria-label="Template"
                  value={draft.templateId ?? ""}
                  onChange={(e) => update({ templateId: e.target.value || null })}
                >
                  {templates.map((t) => (
                    <option key={t.id} value={t.id}>
                      {t.name}
                    </option>
                  ))}
                </select>
                <button
                  type="button"
                  onClick={() => setBuilder(builder ? null : { ...templateBuilderDefaults })}
                >
                  {builder ? "Close" : "New template"}
                </button>
              </div>
              {template?.fields.map((f) =>
                field(
                  `template:${f.name}`,
                  draft.templateValues[f.name] ?? "",
                  (v) =>
                    setDraft((d) => ({
                      ...d,
                      templateValues: { ...d.templateValues, [f.name]: v },
                    })),
                  f.name,
                  f.type === "numeric" ? 1 : 3,
                ),
              )}
            </>
          ) : null}
          {builder ? (
            <div className="card-editor-builder">
              <input
                aria-label="Template name"
                value={builder.name}
                onChange={(e) => setBuilder({ ...builder, name: e.target.value })}
              />
              <input
                aria-label="Template fields"
                value={builder.fields}
                onChange={(e) => setBuilder({ ...builder, fields: e.target.value })}
              />
              {(["front", "back"] as const).map((side) => (
                <textarea
                  key={side}
                  aria-label={side === "front" ? "Front template" : "Back template"}
                  value={builder[side]}
                  onChange={(e) => setBuilder({ ...builder, [side]: e.target.value })}
                  onKeyDown={(e) => {
                    if (e.ctrlKey && e.key === "Enter") {
                      e.preventDefault();
                      void saveTemplate();
                    }
                  }}
                />
              ))}
              <button type="button" onClick={() => void saveTemplate()}>
                Save template
              </button>
            </div>
          ) : null}
          {field(
            "why",
            draft.why,
            (v) => update({ why: v }),
            "Why it matters (shown on reveal)",
            2,
          )}
          <div className="card-editor-row">
            {audioChip("front")}
            {audioChip("back")}
          </div>
          <CardCheckPanel
            input={cardQualityInput(draft, props, template)}
            enabled={canCheckCard(draft, template)}
            draftKey={draft}
          />
          <TagInput value={tags} onChange={setTags} />
          {isNew && decks.length >= 2 ? (
            <select
              aria-label="Deck"
              value={deckId ?? ""}
              onChange={(e) => setDeckId(e.target.value || null)}
            >
              {decks.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.name}
                </option>
              ))}
            </select>
          ) : null}
          {error ? (
            <div className="card-editor-error" role="alert">
              {error}
            </div>
          ) : null}
        </div>
        <footer className="card-editor-actions">
          <button
            type="button"
            className="primary"
            disabled={!saveAllowed}
            onClick={() => void save()}
          >
            {primary}
          </button>
          {offerAnother ? (
            <button type="button" disabled={!saveAllowed} onClick={() => void save(true)}>
              Save + another
            </button>
          ) : null}
          <button type="button" onClick={cancel}>
            Cancel
          </button>
          <span className="muted small">Ctrl+Enter saves · Esc cancels</span>
        </footer>
      </div>
    </div>
  );
}
