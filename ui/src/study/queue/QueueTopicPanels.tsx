// The Queue area's side panels: a topic's detail (title and Markdown content
// saved through the area's save queue, its first image, schedule figures and
// sub-topics) and the "New topic" form.

import { type ClipboardEvent, type DragEvent, useEffect, useRef, useState } from "react";
import { NoteMarkdownEditor } from "../../capture/noteEditor/NoteMarkdownEditor";
import { saveMediaBase64 } from "../../media/mediaStore";
import { failureText } from "../../platform";
import { insertMedia, listMedia } from "../../storage/repositories/mediaRows";
import { listSources, type SourceRow } from "../../storage/repositories/sources";
import {
  getTopic,
  insertTopic,
  listChildTopics,
  type TopicRow,
  type TopicTreeRow,
} from "../../storage/repositories/topics";
import { MediaImage } from "../cards/CardAudio";
import { priorityPercent } from "../scheduling/priority";
import { queueDueText } from "./cardLabels";
import { dataUrlExtension } from "./queueAreaRules";
import type { TopicSaveQueue, TopicTextDraft } from "./queueWrites";

type DetailLoad =
  | { kind: "loading" }
  | { kind: "failed" }
  | { kind: "ready"; topic: TopicRow; image: string | null; children: TopicTreeRow[] };

export function TopicDetail(props: {
  topicId: string;
  saves: TopicSaveQueue;
  onOpen: (id: string) => void;
  onClose: () => void;
}) {
  const { topicId, saves } = props;
  const [load, setLoad] = useState<DetailLoad>({ kind: "loading" });
  const [draft, setDraft] = useState<TopicTextDraft>({ title: "", content: "" });
  const saved = useRef<TopicTextDraft>({ title: "", content: "" });
  const latest = useRef(draft);
  latest.current = draft;

  useEffect(() => {
    let live = true;
    setLoad({ kind: "loading" });
    (async () => {
      const kept = await saves.settled(topicId);
      const [topic, media, children] = await Promise.all([
        getTopic(topicId),
        listMedia("topic", topicId),
        listChildTopics(topicId),
      ]);
      if (!live) return;
      if (!topic) throw new Error("topic not found");
      const text = kept ?? { title: topic.title, content: topic.content };
      saved.current = kept ? { title: "", content: "" } : text;
      setDraft(text);
      const image = media.find((m) => m.kind === "image")?.path ?? null;
      setLoad({ kind: "ready", topic, image, children });
    })().catch((error) => {
      console.warn("[queue] topic detail failed", error);
      if (live) setLoad({ kind: "failed" });
    });
    return () => {
      live = false;
      // Opening another topic saves this one's edits.
      const d = latest.current;
      if (d.title !== saved.current.title || d.content !== saved.current.content) {
        void saves.queue(topicId, d);
      }
    };
  }, [topicId, saves]);

  const save = () => {
    const d = latest.current;
    if (d.title === saved.current.title && d.content === saved.current.content) return;
    saved.current = d;
    void saves.queue(topicId, d);
  };

  if (load.kind === "loading") return <p className="muted">Loading full topic…</p>;
  if (load.kind === "failed")
    return <p role="alert">Full topic could not be loaded. Nothing was changed.</p>;
  const { topic, image, children } = load;
  return (
    <section className="queue-detail" aria-label="Topic detail">
      <button type="button" onClick={props.onClose}>
        Close
      </button>
      <input
        className="queue-detail-title"
        aria-label="Title"
        value={draft.title}
        onChange={(e) => setDraft({ ...draft, title: e.target.value })}
        onBlur={save}
      />
      <NoteMarkdownEditor
        value={draft.content}
        onChange={(content) => setDraft({ ...latest.current, content })}
        onBlur={save}
        ariaLabel="Content"
        minRows={8}
      />
      {image ? <MediaImage path={image} /> : null}
      <p className="small muted">
        Priority: {priorityPercent(topic.priority)}% · A-Factor: {topic.a_factor.toFixed(2)} ·
        Interval: {topic.interval.toFixed(1)}d · Due: {queueDueText(topic.due, Date.now())}
      </p>
      <h4>Sub-topics ({children.length.toLocaleString()})</h4>
      {children.length === 0 ? (
        <p className="muted small">No sub-topics.</p>
      ) : (
        <ul className="queue-children">
          {children.map((c) => (
            <li key={c.id}>
              <button type="button" className="link" onClick={() => props.onOpen(c.id)}>
                {c.title || "(untitled)"}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("could not read the image"));
    reader.readAsDataURL(file);
  });
}

export function AddTopicForm(props: { onCreated: () => void; onCancel: () => void }) {
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const [image, setImage] = useState<string | null>(null);
  const [priority, setPriority] = useState(0.5);
  const [sourceId, setSourceId] = useState("");
  const [sources, setSources] = useState<SourceRow[]>([]);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);

  useEffect(() => {
    listSources(200, 0).then(setSources, () => setSources([]));
  }, []);

  const takeFile = async (file: File | undefined | null) => {
    if (file?.type.startsWith("image/")) setImage(await readDataUrl(file));
  };

  /**
   * What a failed attempt already wrote, so that "Create topic" pressed again
   * neither saves the same picture twice nor makes a second topic.
   */
  const savedImage = useRef<{ image: string; path: string } | null>(null);
  const createdTopic = useRef<string | null>(null);

  const create = async () => {
    if (creating) return;
    setCreating(true);
    setError(null);
    try {
      // The picture first: a failed save leaves nothing behind to duplicate.
      let path: string | null = null;
      if (image) {
        if (savedImage.current?.image !== image) {
          const saved = await saveMediaBase64(image, dataUrlExtension(image), "images");
          savedImage.current = { image, path: saved };
        }
        path = savedImage.current.path;
      }
      createdTopic.current ??= (
        await insertTopic({
          title: title.trim(),
          content,
          priority,
          source_id: sourceId || null,
        })
      ).id;
      if (path)
        await insertMedia({
          owner_type: "topic",
          owner_id: createdTopic.current,
          kind: "image",
          path,
        });
      props.onCreated();
    } catch (e) {
      setError(failureText(e));
      setCreating(false);
    }
  };

  return (
    <section className="queue-add" aria-label="New topic">
      <h4>New topic</h4>
      <input
        aria-label="Title"
        placeholder="Title"
        value={title}
        onChange={(e) => setTitle(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void create();
        }}
      />
      <NoteMarkdownEditor
        value={content}
        onChange={setContent}
        ariaLabel="Content"
        placeholder="Content (optional)"
        minRows={4}
        // A pasted or dropped picture becomes the topic's image, as in the
        // image box below; other files are the editor's own.
        onFiles={(files) => {
          const file = files.find((f) => f.type.startsWith("image/"));
          if (!file) return false;
          void takeFile(file);
          return true;
        }}
      />
      <button
        type="button"
        className="queue-image-drop"
        onClick={() => picker.current?.click()}
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e: DragEvent) => {
          e.preventDefault();
          void takeFile(e.dataTransfer.files[0]);
        }}
        onPaste={(e: ClipboardEvent) => void takeFile(e.clipboardData.files[0])}
      >
        {image ? <img src={image} alt="" /> : "+ Add image — click, paste (Ctrl+V), or drag & drop"}
      </button>
      <input
        ref={picker}
        type="file"
        accept="image/*"
        hidden
        onChange={(e) => void takeFile(e.target.files?.[0])}
      />
      <label className="small">
        Priority {priorityPercent(priority)}%
        <input
          type="range"
          min={0}
          max={1}
          step={0.01}
          value={priority}
          onChange={(e) => setPriority(Number(e.target.value))}
        />
      </label>
      <label className="small">
        Source
        <select value={sourceId} onChange={(e) => setSourceId(e.target.value)}>
          <option value="">None</option>
          {sources.map((s) => (
            <option key={s.id} value={s.id}>
              {s.title}
            </option>
          ))}
        </select>
      </label>
      {error ? <p role="alert">{error}</p> : null}
      <button type="button" className="primary" disabled={creating} onClick={() => void create()}>
        {creating ? "Creating…" : "Create topic"}
      </button>
      <button type="button" onClick={props.onCancel} disabled={creating}>
        Cancel
      </button>
    </section>
  );
}
