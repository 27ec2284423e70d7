// Card labels for lists, shared by the Contents and Queue areas.

type Loose = Record<string, unknown>;

function fieldsOf(item: { fields: string }): Loose {
  try {
    const v: unknown = JSON.parse(item.fields);
    return v && typeof v === "object" ? (v as Loose) : {};
  } catch {
    return {};
  }
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function cardKindLabel(item: { fields: string }): string {
  switch (fieldsOf(item).kind) {
    case "slider":
      return "Slider";
    case "occlusion":
      return "Occl.";
    case "cloze":
      return "Cloze";
    case "template":
      return "Custom";
    default:
      return "Q/A";
  }
}

export function cardPreviewText(item: { fields: string }, sourceTitle?: string | null): string {
  const f = fieldsOf(item);
  switch (f.kind) {
    case "slider":
      return text(f.question) || "Slider card";
    case "occlusion":
      if (text(f.question)) return text(f.question).slice(0, 100);
      return sourceTitle ? `Occlusion · ${sourceTitle}` : "Image occlusion";
    case "cloze":
      return text(f.text)
        .replace(/\{\{c\d+::([\s\S]*?)(?:::[^}]*)?\}\}/g, "[$1]")
        .slice(0, 100);
    case "template":
      if (text(f.front)) return text(f.front).slice(0, 100);
      return text(f.templateName) ? `${text(f.templateName)} card` : "Custom card";
    default:
      return text(f.front) ? text(f.front).slice(0, 100) : "Card";
  }
}

export function cardDueLabel(item: { due: number; reps: number }, now = Date.now()): string {
  if (!item.reps) return "new";
  const ms = item.due - now;
  if (ms <= 0) return "due";
  if (ms < 3_600_000) return `${Math.round(ms / 60_000)}m`;
  if (ms < 86_400_000) return `${Math.round(ms / 3_600_000)}h`;
  return `${Math.round(ms / 86_400_000)}d`;
}
