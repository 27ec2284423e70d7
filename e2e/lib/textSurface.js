// Plain text surfaces (the Markdown reader, topic notes) read and selected
// as the page counts their text: formulas as their source.

/** Reads a plain text surface (Markdown reader, topic note): its text as offsets count it, formulas as their source. */
export const textSurfaceState = (b, rootSelector) =>
  b.execute((sel) => {
    const root = document.querySelector(sel);
    if (!root) return null;
    let text = "";
    const marks = {};
    const walk = (node, ids) => {
      if (node.nodeType === 3) {
        for (const id of ids) marks[id] = (marks[id] ?? "") + node.data;
        text += node.data;
        return;
      }
      if (node.nodeType !== 1) return;
      // Extract and cloze marks alike, each id once.
      const own = `${node.getAttribute("data-extract-ids") ?? ""} ${node.getAttribute("data-cloze-ids") ?? ""}`;
      const added = own.split(" ").filter((id) => id && !ids.includes(id));
      const next = added.length > 0 ? [...ids, ...added] : ids;
      const math = node.getAttribute("data-quor-math");
      if (math !== null) {
        for (const id of next) marks[id] = (marks[id] ?? "") + math;
        text += math;
        return;
      }
      for (const child of node.childNodes) walk(child, next);
    };
    walk(root, []);
    return { text, marks };
  }, rootSelector);

/** Selects `needle` in the surface's text (outside formulas) as a pointer drag would. */
export const selectInTextSurface = (b, rootSelector, needle) =>
  b.execute((sel, wanted) => {
    const root = document.querySelector(sel);
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentElement.closest("[data-quor-math]")) continue;
      const at = n.data.lastIndexOf(wanted);
      if (at < 0) continue;
      const r = document.createRange();
      r.setStart(n, at);
      r.setEnd(n, at + wanted.length);
      const box = r.getBoundingClientRect();
      const point = { bubbles: true, clientX: box.left + 1, clientY: box.top + 1 };
      root.dispatchEvent(new PointerEvent("pointerdown", point));
      const s = getSelection();
      s.removeAllRanges();
      s.addRange(r);
      window.dispatchEvent(new PointerEvent("pointerup", { ...point, clientX: box.right }));
      return s.toString();
    }
    return null;
  }, rootSelector, needle);
