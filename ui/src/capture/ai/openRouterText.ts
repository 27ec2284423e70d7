// Reading the text of a chat completion: the first choice's content and
// the code fence models like to wrap JSON in.

/** The first choice's message content as text (a list of parts is joined by newlines). */
export function firstChoiceText(answer: unknown): string {
  const content = (answer as { choices?: Array<{ message?: { content?: unknown } }> })?.choices?.[0]
    ?.message?.content;
  if (typeof content === "string") return content;
  if (Array.isArray(content)) {
    return content
      .map((part) => (typeof part?.text === "string" ? part.text : ""))
      .filter((t) => t !== "")
      .join("\n");
  }
  return "";
}

/** Removes one code fence around the whole text (```, optionally marked json). */
export function stripCodeFence(text: string): string {
  const match = /^\s*```(?:json)?[^\S\n]*\n?([\s\S]*?)\n?```\s*$/i.exec(text);
  return match ? (match[1] ?? "") : text;
}
