// Writing text to the system clipboard from a click. The web view allows the
// write only while the click's user activation lasts, which an awaited host
// call outlives; a clipboard item whose content is still a promise starts the
// write inside the click and fills it in later. Where clipboard items do not
// exist, the plain text write and then the selection-and-copy command are
// tried once the text is there.

export async function writeClipboardText(text: string | Promise<string>): Promise<void> {
  if (typeof ClipboardItem === "function" && navigator.clipboard?.write) {
    const blob = Promise.resolve(text).then((t) => new Blob([t], { type: "text/plain" }));
    await navigator.clipboard.write([new ClipboardItem({ "text/plain": blob })]);
    return;
  }
  const value = await text;
  try {
    if (!navigator.clipboard?.writeText) throw new Error("no clipboard API");
    await navigator.clipboard.writeText(value);
  } catch (error) {
    if (!copyThroughSelection(value)) throw error;
  }
}

function copyThroughSelection(text: string): boolean {
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  try {
    area.select();
    return document.execCommand("copy");
  } finally {
    area.remove();
  }
}
