// Card templates: the field list of a `templates` row and the small
// substitution language of its front and back texts ({{Name}}, {{FrontSide}},
// {{#Name}}…{{/Name}} and {{^Name}}…{{/Name}}).

export type TemplateFieldType = "text" | "numeric" | "markdown";

export interface TemplateField {
  name: string;
  type: TemplateFieldType;
}

export interface TemplateTexts {
  front: string;
  back: string;
}

/** The template builder's starting values. */
export const templateBuilderDefaults = {
  name: "Basic",
  fields: "Front, Back",
  front: "{{Front}}",
  back: "{{FrontSide}}\n\n---\n\n{{Back}}",
} as const;

function cleanFields(list: unknown): TemplateField[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const out: TemplateField[] = [];
  for (const entry of list) {
    if (entry === null || typeof entry !== "object" || Array.isArray(entry)) continue;
    const { name, type } = entry as { name?: unknown; type?: unknown };
    const trimmed = typeof name === "string" ? name.trim() : "";
    if (trimmed === "" || seen.has(trimmed)) continue;
    seen.add(trimmed);
    out.push({ name: trimmed, type: type === "numeric" || type === "markdown" ? type : "text" });
  }
  return out;
}

/** A template's fields: entries that are not objects, unnamed or repeated are dropped. */
export function parseTemplateFields(json: string | null | undefined): TemplateField[] {
  try {
    return cleanFields(JSON.parse(json ?? ""));
  } catch {
    return [];
  }
}

/** The stored form of a field list, filtered the same way. */
export function serializeTemplateFields(fields: readonly TemplateField[]): string {
  return JSON.stringify(cleanFields(fields).map((f) => ({ name: f.name, type: f.type })));
}

/** Exactly one value per template field: the given one, else empty. */
export function templateFieldValues(
  fields: readonly TemplateField[],
  values: Readonly<Record<string, string>>,
): Record<string, string> {
  return Object.fromEntries(fields.map((f) => [f.name, values[f.name] ?? ""]));
}

function fieldValue(values: Readonly<Record<string, string>>, name: string): string {
  const value = values[name.trim()];
  return typeof value === "string" ? value : "";
}

function renderText(
  template: string,
  values: Readonly<Record<string, string>>,
  frontSide: string,
): string {
  const shown = template
    .replace(/\{\{#([^{}]+?)\}\}([\s\S]*?)\{\{\/\1\}\}/g, (_m, name: string, body: string) =>
      fieldValue(values, name).trim() !== "" ? body : "",
    )
    .replace(/\{\{\^([^{}]+?)\}\}([\s\S]*?)\{\{\/\1\}\}/g, (_m, name: string, body: string) =>
      fieldValue(values, name).trim() === "" ? body : "",
    );
  return shown.replace(/\{\{([^{}]*)\}\}/g, (_m, name: string) =>
    name.trim() === "FrontSide" ? frontSide : fieldValue(values, name),
  );
}

/** One side of a template card; the back sees the rendered front as {{FrontSide}}. */
export function renderTemplateSide(
  template: TemplateTexts,
  values: Readonly<Record<string, string>>,
  side: "front" | "back",
): string {
  const front = renderText(template.front, values, "");
  return side === "front" ? front : renderText(template.back, values, front);
}
