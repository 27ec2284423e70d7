// The article document's own script, loaded from the app by every document
// the article reader shows in its sandboxed frame. The frame has no origin of
// its own: this script does all work that needs the document (the
// selection, positions, highlight marks, the scroll, the serialised text)
// and talks to the reader only by window messages tagged __article. It
// obeys commands from the reader's window and nothing else. It is served as
// it is written, so it must stay self-contained.
(() => {
  const win = window;
  const doc = document;
  const parentWindow = win.parent;

  const BIDI_BLOCKS =
    "p, li, h1, h2, h3, h4, h5, h6, blockquote, td, th, dd, dt, figcaption, summary";
  const HEADINGS = "h1, h2, h3, h4, h5, h6";
  const MATH = "[data-quor-math]";
  const SHOWN_ONLY_IDS = [
    "__article_bridge_style__",
    "__article_highlight_vars__",
    "__article_katex_css__",
    "bw-bidi-content-style",
  ];
  const YOUTUBE_ALLOW =
    "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share";
  const KIND = {
    extract: { className: "bw-extract", attribute: "data-eid" },
    cloze: { className: "bw-cloze", attribute: "data-iid" },
  };

  const keys = {
    extract: "e",
    extractEdit: "Shift+E",
    card: "c",
    tqCloze: "Alt+z",
    toggleContents: "t",
    bookmark: "b",
    endpoint: "m",
    goEndpoint: "g",
    toggleSourcePanel: "[",
  };

  let pendingExtract = null;
  let pendingCloze = null;
  let remembered = null;
  let wanted = null;
  let headingTops = null;
  let trackedIds = [];
  let anchorTops = null;

  // A long document arrives in parts: the first screen is shown, the rest
  // comes in messages. Until it is whole, whatever measures or saves the
  // document waits, so that no position, order or saved text is taken from
  // a part of it.
  const flow = doc.querySelector("[data-bw-parts]");
  let partsLeft = flow ? Number(flow.getAttribute("data-bw-parts")) || 0 : 0;
  const partsKey = flow ? flow.getAttribute("data-bw-parts-key") || "" : "";
  const partQueue = [];
  let partMissing = false;
  const waiting = [];
  const whole = () => partsLeft <= 0;

  /** Runs `fn` now when the document is whole, else once it is. */
  function whenWhole(fn) {
    if (whole()) fn();
    else waiting.push(fn);
  }

  function post(message) {
    try {
      message.__article = 1;
      parentWindow.postMessage(message, "*");
    } catch (_e) {
      // the reader is gone or cannot take the message
    }
  }

  function safely(fn) {
    return (...args) => {
      try {
        return fn(...args);
      } catch (_e) {
        return undefined;
      }
    };
  }

  const scrollTop = () => win.scrollY || doc.documentElement.scrollTop || 0;
  const scrollLeft = () => win.scrollX || doc.documentElement.scrollLeft || 0;
  const scrollHeight = () =>
    Math.max(doc.documentElement.scrollHeight, doc.body ? doc.body.scrollHeight : 0);
  const viewHeight = () => win.innerHeight || doc.documentElement.clientHeight || 0;

  function elementOf(node) {
    return node && node.nodeType === 1 ? node : node ? node.parentElement : null;
  }

  function mathOf(node) {
    const el = elementOf(node);
    return el ? el.closest(MATH) : null;
  }

  function mathSource(el) {
    const carrier = el.closest("[data-md-source]");
    if (carrier) {
      try {
        return decodeURIComponent(carrier.getAttribute("data-md-source") || "");
      } catch (_e) {
        return carrier.getAttribute("data-md-source") || "";
      }
    }
    return el.getAttribute("data-quor-math") || "";
  }

  function rangeTouchesMath(range) {
    if (mathOf(range.startContainer) || mathOf(range.endContainer)) return true;
    const root = range.commonAncestorContainer;
    const el = elementOf(root);
    if (!el) return false;
    const all = el.querySelectorAll(MATH);
    for (let i = 0; i < all.length; i++) if (range.intersectsNode(all[i])) return true;
    return false;
  }

  /** The text of a range, a formula counting as its source, whole. */
  function rangeText(range) {
    if (!rangeTouchesMath(range)) return range.toString();
    let out = "";
    const seen = new Set();
    const root = range.commonAncestorContainer;
    const walker = doc.createTreeWalker(
      root.nodeType === 1 ? root : root.parentNode,
      NodeFilter.SHOW_TEXT,
    );
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!range.intersectsNode(node)) continue;
      const math = mathOf(node);
      if (math) {
        if (!seen.has(math)) {
          seen.add(math);
          out += mathSource(math);
        }
        continue;
      }
      const text = node.nodeValue || "";
      const start = node === range.startContainer ? range.startOffset : 0;
      const end = node === range.endContainer ? range.endOffset : text.length;
      out += text.slice(start, end);
    }
    return out;
  }

  function liveRange() {
    const selection = win.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
    const range = selection.getRangeAt(0);
    return rangeText(range).trim() ? range : null;
  }

  function currentRange() {
    const live = liveRange();
    if (live) return live.cloneRange();
    return remembered ? remembered.range.cloneRange() : null;
  }

  const reportSelection = safely(() => {
    const range = liveRange();
    if (range) {
      const raw = rangeText(range);
      remembered = { range: range.cloneRange(), text: raw.trim(), raw };
      post({ type: "selection", text: raw.trim() });
    } else {
      post({ type: "selection", text: "" });
    }
  });

  function forgetSelection() {
    remembered = null;
    try {
      const selection = win.getSelection();
      if (selection) selection.removeAllRanges();
    } catch (_e) {
      // nothing selected
    }
  }

  /** The range grown to whole formulas at both ends. */
  function widenedToMath(range) {
    const r = range.cloneRange();
    const startMath = mathOf(r.startContainer);
    const endMath = mathOf(r.endContainer);
    if (startMath) r.setStartBefore(startMath);
    if (endMath) r.setEndAfter(endMath);
    return r;
  }

  function selectionHtml(range) {
    const holder = doc.createElement("div");
    holder.appendChild(widenedToMath(range).cloneContents());
    const maths = holder.querySelectorAll(MATH);
    for (let i = 0; i < maths.length; i++) {
      const el = maths[i];
      if (holder.contains(el)) el.replaceWith(doc.createTextNode(mathSource(el)));
    }
    const dropped = holder.querySelectorAll("script, style");
    for (let i = 0; i < dropped.length; i++) dropped[i].remove();
    return holder.innerHTML;
  }

  function selectionMarkdown(range) {
    const a = elementOf(range.startContainer);
    const b = elementOf(range.endContainer);
    const carrierA = a ? a.closest("[data-md-source]") : null;
    const carrierB = b ? b.closest("[data-md-source]") : null;
    if (!carrierA || carrierA !== carrierB) return "";
    try {
      return decodeURIComponent(carrierA.getAttribute("data-md-source") || "");
    } catch (_e) {
      return carrierA.getAttribute("data-md-source") || "";
    }
  }

  function topOf(el) {
    return el.getBoundingClientRect().top + scrollTop();
  }

  function measureHeadings() {
    if (!headingTops) {
      headingTops = Array.prototype.map.call(doc.querySelectorAll(HEADINGS), topOf);
    }
    return headingTops;
  }

  function measureAnchors() {
    if (!anchorTops) {
      anchorTops = trackedIds.map((id) => {
        const el = id ? doc.getElementById(id) : null;
        return el ? topOf(el) : -1;
      });
    }
    return anchorTops;
  }

  function layoutChanged() {
    headingTops = null;
    anchorTops = null;
  }

  const clamp01 = (v) => Math.min(1, Math.max(0, v));

  /**
   * The last of `tops` at or above y (tops below 0 are missing elements) and
   * how far y lies between it and the next one lower by more than a pixel:
   * {index, order}, or null when none lies above.
   */
  function placeAmong(tops, y) {
    let index = -1;
    for (let i = 0; i < tops.length; i++) if (tops[i] >= 0 && tops[i] <= y + 1) index = i;
    if (index < 0) return null;
    const top = tops[index];
    let next = null;
    for (let j = index + 1; j < tops.length; j++) {
      if (tops[j] > top + 1) {
        next = tops[j];
        break;
      }
    }
    const order =
      next === null ? index + 0.999 : index + clamp01((y - top) / Math.max(1, next - top));
    return Number.isFinite(order) ? { index, order } : null;
  }

  /** Where in the document a place lies: the reader's position key and the anchor or heading above it. */
  function positionRecord(y) {
    const record = { scrollY: y };
    const byAnchor = trackedIds.length > 0 ? placeAmong(measureAnchors(), y) : null;
    if (byAnchor) {
      record.order = byAnchor.order;
      record.anchor = trackedIds[byAnchor.index];
      record.tocIndex = byAnchor.index;
      return record;
    }
    const byHeading = placeAmong(measureHeadings(), y);
    if (byHeading) {
      record.order = byHeading.order;
      record.headingIndex = byHeading.index;
      return record;
    }
    record.order = (y / Math.max(1, scrollHeight())) * 100000;
    return record;
  }

  function selectionTop(range) {
    try {
      const rects = range.getClientRects();
      const first = rects.length > 0 ? rects[0] : range.getBoundingClientRect();
      const y = first.top + scrollTop();
      return Number.isFinite(y) ? Math.max(0, y) : Math.max(0, scrollTop());
    } catch (_e) {
      return Math.max(0, scrollTop());
    }
  }

  const doExtract = safely((type) => {
    const range = currentRange();
    if (!range) return;
    const raw = rangeText(range);
    pendingExtract = { range: range.cloneRange(), text: raw };
    const message = positionRecord(selectionTop(range));
    message.type = type;
    message.text = raw.trim();
    message.html = selectionHtml(range);
    message.markdown = selectionMarkdown(range);
    post(message);
  });

  const CLOZE_SCOPES =
    "p, li, blockquote, td, th, figcaption, h1, h2, h3, h4, h5, h6, pre, div, section, article";

  function clozeScope(range) {
    let scope = elementOf(range.commonAncestorContainer);
    scope = scope ? scope.closest(CLOZE_SCOPES) : null;
    if (!scope) return doc.body;
    const list = scope.parentElement ? scope.parentElement.closest("ol, ul, table, dl") : null;
    if (list?.contains(range.startContainer) && list.contains(range.endContainer)) return list;
    return scope;
  }

  function withoutScripts(el, inner) {
    const copy = el.cloneNode(true);
    const dropped = copy.querySelectorAll("script, style");
    for (let i = 0; i < dropped.length; i++) dropped[i].remove();
    return inner ? copy.innerHTML : copy.outerHTML;
  }

  const doCloze = safely(() => {
    const range = currentRange();
    if (!range) return;
    const raw = rangeText(range);
    pendingCloze = { range: range.cloneRange(), text: raw };
    const text = raw.trim();
    try {
      const scope = clozeScope(range);
      const whole = doc.createRange();
      whole.selectNodeContents(scope);
      const before = doc.createRange();
      before.setStart(scope, 0);
      const startMath = mathOf(range.startContainer);
      if (startMath) before.setEndBefore(startMath);
      else before.setEnd(range.startContainer, range.startOffset);
      const contextStart = rangeText(before).length;
      post({
        type: "tqCloze",
        text,
        blockHtml: withoutScripts(scope, scope === doc.body),
        contextText: rangeText(whole),
        contextStart,
        contextEnd: contextStart + raw.length,
      });
    } catch (_e) {
      post({ type: "tqCloze", text });
    }
  });

  /** True when the node's parent already is the mark of this kind and id. */
  function inSameMark(node, kind, id) {
    const spec = KIND[kind];
    const parent = node.parentElement;
    return (
      !!parent &&
      parent.localName === "mark" &&
      parent.classList.contains(spec.className) &&
      parent.getAttribute(spec.attribute) === id
    );
  }

  function wrapInMark(node, kind, id) {
    const spec = KIND[kind];
    const mark = doc.createElement("mark");
    mark.className = spec.className;
    mark.setAttribute(spec.attribute, id);
    node.parentNode.insertBefore(mark, node);
    mark.appendChild(node);
  }

  /** Wraps one clipped text part in a mark; true when it is marked afterwards. */
  function wrapPart(part, kind, id) {
    if (inSameMark(part.node, kind, id)) return true;
    const text = (part.node.nodeValue || "").slice(part.start, part.end);
    if (!text.trim()) return false;
    let node = part.node;
    if (part.end < (node.nodeValue || "").length) node.splitText(part.end);
    if (part.start > 0) node = node.splitText(part.start);
    wrapInMark(node, kind, id);
    return true;
  }

  function wrapWhole(el, kind, id) {
    if (!inSameMark(el, kind, id)) wrapInMark(el, kind, id);
    return true;
  }

  function markRange(range, rawText, kind, id) {
    const root = range.commonAncestorContainer;
    const parts = [];
    const maths = [];
    if (root.nodeType === 3) {
      if (!mathOf(root)) parts.push({ node: root, start: range.startOffset, end: range.endOffset });
    } else {
      const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!range.intersectsNode(node) || mathOf(node)) continue;
        const text = node.nodeValue || "";
        const start = node === range.startContainer ? range.startOffset : 0;
        const end = node === range.endContainer ? range.endOffset : text.length;
        if (end > start && text.slice(start, end).trim()) parts.push({ node, start, end });
      }
      const all = (root.nodeType === 1 ? root : root.parentElement).querySelectorAll(MATH);
      for (let i = 0; i < all.length; i++) {
        const el = all[i];
        if (range.intersectsNode(el) && !el.parentElement?.closest(MATH)) {
          maths.push(el);
        }
      }
    }
    const startMath = mathOf(range.startContainer);
    const endMath = mathOf(range.endContainer);
    for (const m of [startMath, endMath]) if (m && maths.indexOf(m) < 0) maths.push(m);
    let wrapped = false;
    if (maths.length === 0) {
      let left = rawText.length;
      const kept = [];
      for (const part of parts) {
        if (left <= 0) break;
        const length = part.end - part.start;
        const take = Math.min(length, left);
        kept.push({ node: part.node, start: part.start, end: part.start + take });
        left -= take;
      }
      for (let i = kept.length - 1; i >= 0; i--) if (wrapPart(kept[i], kind, id)) wrapped = true;
    } else {
      for (let i = parts.length - 1; i >= 0; i--) if (wrapPart(parts[i], kind, id)) wrapped = true;
      for (const el of maths) if (wrapWhole(el, kind, id)) wrapped = true;
    }
    return wrapped;
  }

  // ------------------------------------------------------------ saving
  // The saved text is the document without what only showing it adds: the
  // reading style emptied, the shown-only styles and the bridge left out,
  // formulas as their source, media pictures as store references, players
  // as frames again. A long document keeps the saved text of each block
  // (made in the background once the document is whole) and makes it again
  // only for the blocks that changed since, which a mutation observer names,
  // so that saving after a mark costs the blocks it touched rather than
  // megabytes of copying and serialising.

  /** Elements whose children are kept one by one; any other node is kept whole. */
  const CONTAINERS = new Set(["html", "body", "div", "article", "section", "main"]);
  /** Elements whose own tag saving changes. */
  const ALTERED = `${MATH}, [data-bw-media-src], [data-bw-youtube-src], mark.bw-reviewing`;
  const HTML_NS = "http://www.w3.org/1999/xhtml";
  let keptText = new WeakMap();
  /**
   * A container's children in runs (a long article is one container of
   * thousands of blocks), each run's text kept, so that one changed block
   * costs its run and not a pass over every block.
   */
  const RUN = 64;
  let keptRuns = new WeakMap();
  let runOf = new WeakMap();
  let watcher = null;
  let keptFor = [];

  /** After a change at `node`: what holds it is made again; its runs too, when they may have moved. */
  function forgetKept(node, change) {
    if (change === "childList") keptRuns.delete(node);
    else if (change === "attributes" && node.parentNode) keptRuns.delete(node.parentNode);
    for (let n = node; n; n = n.parentNode) {
      keptText.delete(n);
      const run = runOf.get(n);
      if (run) run.text = null;
    }
  }

  function forgetAllKept() {
    keptText = new WeakMap();
    keptRuns = new WeakMap();
    runOf = new WeakMap();
  }

  /** Drops what changed since the last look; false where changes cannot be followed. */
  function followChanges() {
    if (!watcher) {
      if (typeof MutationObserver !== "function") return false;
      watcher = new MutationObserver((records) => {
        for (const r of records) forgetKept(r.target, r.type);
      });
      watcher.observe(doc.documentElement, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
      return true;
    }
    const records = watcher.takeRecords();
    for (const r of records) forgetKept(r.target, r.type);
    return true;
  }

  /**
   * The elements saving treats by id (each the first in the document with
   * it): the reading style, emptied, then those left out. Null when one lies
   * inside another, where only the whole copy gives the right text.
   */
  function byIdElements() {
    const overrides = doc.getElementById("bw-reader-overrides");
    const dropped = SHOWN_ONLY_IDS.concat(["__article_bridge__"]).map((id) =>
      doc.getElementById(id),
    );
    const all = [overrides].concat(dropped).filter((el) => el);
    for (const a of all) for (const b of all) if (a !== b && a.contains(b)) return null;
    return { overrides, dropped, all };
  }

  /**
   * Gives a copy in `root` its saved form. `dropIds` empties the reading
   * style and leaves out the shown-only elements of the copy; `liveMaths`
   * are the originals of the copy's formulas, in order, whose source may
   * sit on an element above the copy.
   */
  function undoShown(root, liveMaths, dropIds) {
    const maths = root.querySelectorAll(MATH);
    dropIds(root);
    const reviewing = root.querySelectorAll("mark.bw-reviewing");
    for (let i = 0; i < reviewing.length; i++) {
      reviewing[i].classList.remove("bw-reviewing");
      if (reviewing[i].getAttribute("class") === "") reviewing[i].removeAttribute("class");
    }
    for (let i = 0; i < maths.length; i++) {
      const el = maths[i];
      if (!root.contains(el) || el.parentElement?.closest(MATH)) continue;
      el.replaceWith(doc.createTextNode(mathSource(liveMaths[i] || el)));
    }
    const media = root.querySelectorAll("[data-bw-media-src]");
    for (let i = 0; i < media.length; i++) {
      media[i].setAttribute("src", `media:${media[i].getAttribute("data-bw-media-src")}`);
      media[i].removeAttribute("data-bw-media-src");
    }
    const holders = root.querySelectorAll("[data-bw-youtube-src]");
    for (let i = 0; i < holders.length; i++) {
      const holder = holders[i];
      const frame = doc.createElement("iframe");
      frame.setAttribute("src", holder.getAttribute("data-bw-youtube-src") || "");
      frame.setAttribute("title", holder.getAttribute("data-bw-youtube-title") || "YouTube video");
      frame.setAttribute("width", holder.getAttribute("data-bw-youtube-width") || "560");
      frame.setAttribute("height", holder.getAttribute("data-bw-youtube-height") || "315");
      frame.setAttribute("loading", "lazy");
      frame.setAttribute("allow", YOUTUBE_ALLOW);
      frame.setAttribute("allowfullscreen", "");
      frame.setAttribute("referrerpolicy", "strict-origin-when-cross-origin");
      holder.replaceWith(frame);
    }
  }

  /** The whole document's saved text, from one copy of it. */
  function savedWhole() {
    const root = doc.documentElement.cloneNode(true);
    undoShown(root, [], () => {
      const overrides = root.querySelector("#bw-reader-overrides");
      if (overrides) overrides.textContent = "";
      for (const id of SHOWN_ONLY_IDS) {
        const el = root.querySelector(`[id="${id}"]`);
        if (el) el.remove();
      }
      const bridge = root.querySelector("#__article_bridge__");
      if (bridge) bridge.remove();
    });
    return root.outerHTML;
  }

  function childPath(root, node) {
    const path = [];
    for (let n = node; n && n !== root; n = n.parentNode) {
      path.push(Array.prototype.indexOf.call(n.parentNode.childNodes, n));
    }
    return path.reverse();
  }

  const TEXT_ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\u00a0": "&nbsp;" };

  /** One node kept whole: as it is written when nothing in it changes on saving, else from a copy. */
  function savedNode(live, ids) {
    if (live.nodeType === 3) {
      const text = live.nodeValue || "";
      return /[&<>\u00a0]/.test(text) ? text.replace(/[&<>\u00a0]/g, (c) => TEXT_ESCAPES[c]) : text;
    }
    const holds = ids.all.some((el) => el === live || live.contains(el));
    if (live.nodeType === 1 && !holds && !live.matches(ALTERED) && !live.querySelector(ALTERED)) {
      return live.outerHTML;
    }
    const holder = doc.createElement("div");
    const copy = live.cloneNode(true);
    holder.appendChild(copy);
    const copyOf = (el) => {
      if (!el || !(el === live || live.contains(el))) return null;
      let n = copy;
      for (const i of childPath(live, el)) n = n.childNodes[i];
      return n || null;
    };
    const liveMaths =
      live.nodeType === 1
        ? (live.matches(MATH) ? [live] : []).concat(Array.from(live.querySelectorAll(MATH)))
        : [];
    undoShown(holder, liveMaths, () => {
      const overrides = copyOf(ids.overrides);
      if (overrides) overrides.textContent = "";
      for (const el of ids.dropped.map(copyOf)) if (el) el.remove();
    });
    return holder.innerHTML;
  }

  function keptChildren(el, ids) {
    return (
      el.namespaceURI === HTML_NS &&
      CONTAINERS.has(el.localName) &&
      !el.matches(ALTERED) &&
      ids.all.indexOf(el) < 0
    );
  }

  /**
   * A container's children in runs of up to RUN blocks, each run's text
   * kept; a child that is a container itself stands alone and is walked.
   */
  function runsOf(el, ids) {
    let runs = keptRuns.get(el);
    if (runs) return runs;
    runs = [];
    let run = null;
    const children = el.childNodes;
    for (let i = 0; i < children.length; i++) {
      const child = children[i];
      if (child.nodeType === 1 && keptChildren(child, ids)) {
        runs.push({ container: child });
        run = null;
        continue;
      }
      if (!run || run.nodes.length >= RUN) {
        run = { nodes: [], text: null };
        runs.push(run);
      }
      run.nodes.push(child);
      runOf.set(child, run);
    }
    keptRuns.set(el, runs);
    return runs;
  }

  function savedPiece(node, ids) {
    const kept = keptText.get(node);
    if (kept !== undefined) return kept;
    const text = savedNode(node, ids);
    if (node.nodeType !== 3) keptText.set(node, text);
    return text;
  }

  /**
   * Adds the saved text of `node` to `out`: a container as its tags around
   * its runs, so that the document's text is joined once, at the end.
   */
  function addSavedText(node, ids, out) {
    if (node.nodeType === 1 && keptChildren(node, ids)) {
      const shell = node.cloneNode(false).outerHTML;
      const close = `</${node.localName}>`;
      if (shell.endsWith(close)) {
        out.push(shell.slice(0, shell.length - close.length));
        for (const run of runsOf(node, ids)) {
          if (run.container) addSavedText(run.container, ids, out);
          else {
            if (run.text === null) run.text = run.nodes.map((n) => savedPiece(n, ids)).join("");
            out.push(run.text);
          }
        }
        out.push(close);
        return;
      }
    }
    out.push(savedPiece(node, ids));
  }

  /** The by-id elements of the kept texts; when they change, every kept text goes. */
  function currentIds() {
    const ids = byIdElements();
    const same =
      ids && ids.all.length === keptFor.length && ids.all.every((el, i) => el === keptFor[i]);
    if (!same) {
      forgetAllKept();
      keptFor = ids ? ids.all : [];
    }
    return ids;
  }

  function serializeDocument() {
    const following = followChanges();
    const ids = currentIds();
    if (!ids || !following) return `<!DOCTYPE html>\n${savedWhole()}`;
    const out = ["<!DOCTYPE html>\n"];
    addSavedText(doc.documentElement, ids, out);
    return out.join("");
  }

  /**
   * Makes the kept text of every block in the background, a few milliseconds
   * at a time, so that the first save after opening is as quick as the next.
   */
  let warming = false;
  function keepSavedTexts() {
    if (warming || !whole() || !followChanges()) return;
    const ids = currentIds();
    if (!ids || !keptChildren(doc.documentElement, ids)) return;
    const blocks = [];
    const collect = (el) => {
      const children = el.childNodes;
      for (let i = 0; i < children.length; i++) {
        const child = children[i];
        if (child.nodeType !== 1) continue;
        if (keptChildren(child, ids)) collect(child);
        else blocks.push(child);
      }
    };
    collect(doc.documentElement);
    warming = true;
    let next = 0;
    const slice = () => {
      let more = false;
      try {
        followChanges();
        const now = currentIds();
        if (!now) return;
        const until = Date.now() + 8;
        while (next < blocks.length && Date.now() < until) {
          const block = blocks[next++];
          if (block.isConnected && !keptText.has(block)) keptText.set(block, savedNode(block, now));
        }
        more = next < blocks.length;
        // Last, the runs and containers from the blocks' texts.
        if (!more) addSavedText(doc.documentElement, now, []);
      } catch (_e) {
        // saving makes what is missing then
      } finally {
        if (more) setTimeout(slice, 0);
        else warming = false;
      }
    };
    slice();
  }
  function applyMark(kind, id) {
    const pending = kind === "extract" ? pendingExtract : pendingCloze;
    let ok = false;
    if (pending && typeof id === "string" && id) {
      try {
        ok = markRange(pending.range, pending.text, kind, id);
      } catch (_e) {
        ok = false;
      }
    }
    if (kind === "extract") pendingExtract = null;
    else pendingCloze = null;
    forgetSelection();
    layoutChanged();
    let html = "";
    try {
      html = serializeDocument();
    } catch (_e) {
      ok = false;
    }
    if (partMissing) ok = false;
    if (kind === "extract") post({ type: "marked", html, eid: id, ok });
    else post({ type: "clozeMarked", html, iid: id, ok });
  }

  function unwrap(mark) {
    const parent = mark.parentNode;
    if (!parent) return;
    while (mark.firstChild) parent.insertBefore(mark.firstChild, mark);
    mark.remove();
  }

  function removeMarks(extractIds, clozeIds) {
    const e = new Set(Array.isArray(extractIds) ? extractIds : []);
    const c = new Set(Array.isArray(clozeIds) ? clozeIds : []);
    const marks = doc.querySelectorAll("mark.bw-extract, mark.bw-cloze");
    for (let i = 0; i < marks.length; i++) {
      const m = marks[i];
      if (m.classList.contains("bw-extract") && e.has(m.getAttribute("data-eid"))) unwrap(m);
      else if (m.classList.contains("bw-cloze") && c.has(m.getAttribute("data-iid"))) unwrap(m);
    }
    reportLayout();
  }

  function marksOf(eid, kind) {
    if (typeof eid !== "string" || !eid) return [];
    const mark = KIND[kind || "extract"];
    return Array.prototype.filter.call(
      doc.querySelectorAll(`mark.${mark.className}`),
      (m) => m.getAttribute(mark.attribute) === eid,
    );
  }

  // A card's cloze mark first (a card opened at its sentence), else the
  // extract's mark, else its parent extract's.
  function focusExtract(eid, review, fallbackEid, iid) {
    const all = doc.querySelectorAll("mark.bw-reviewing");
    for (let i = 0; i < all.length; i++) all[i].classList.remove("bw-reviewing");
    let marks = marksOf(iid, "cloze");
    if (marks.length === 0) marks = marksOf(eid);
    if (marks.length === 0) marks = marksOf(fallbackEid);
    if (marks.length === 0) return false;
    if (review) for (const m of marks) m.classList.add("bw-reviewing");
    marks[0].scrollIntoView({ block: "center", behavior: "smooth" });
    return true;
  }

  function jumpToAnchor(anchor) {
    const el = typeof anchor === "string" && anchor ? doc.getElementById(anchor) : null;
    if (!el) return false;
    win.scrollTo(scrollLeft(), topOf(el));
    return true;
  }

  function scrollToHeading(index) {
    const heads = doc.querySelectorAll(HEADINGS);
    const el = typeof index === "number" ? heads[index] : null;
    if (!el) return false;
    el.scrollIntoView({ block: "start", behavior: "smooth" });
    return true;
  }

  function applyWanted() {
    if (!wanted) return;
    const range = Math.max(0, scrollHeight() - viewHeight());
    const y = wanted.frac !== undefined ? Math.max(0, wanted.frac * range) : wanted.y;
    win.scrollTo(scrollLeft(), y);
  }

  function want(position) {
    wanted = position;
    wanted.at = Date.now();
    applyWanted();
    for (const delay of [150, 500, 1000]) setTimeout(safely(applyWanted), delay);
  }

  function wantY(y) {
    if (typeof y !== "number" || !Number.isFinite(y)) return false;
    want({ y: Math.max(0, y) });
    return true;
  }

  function wantFrac(frac) {
    if (typeof frac !== "number" || !Number.isFinite(frac)) return false;
    want({ frac: clamp01(frac) });
    return true;
  }

  function reportHeadings() {
    headingTops = null;
    post({ type: "headingOffsets", offsets: measureHeadings() });
  }

  function reportAnchors() {
    if (trackedIds.length === 0) return;
    anchorTops = null;
    const tops = measureAnchors();
    post({
      type: "tocAnchorOffsets",
      offsets: trackedIds.map((anchor, i) => ({ anchor, top: tops[i] })),
    });
  }

  function reportYoutube() {
    const embeds = [];
    const holders = doc.querySelectorAll("[data-bw-youtube-src]");
    for (let i = 0; i < holders.length; i++) {
      const el = holders[i];
      const box = el.getBoundingClientRect();
      if (box.width < 8 || box.height < 8) continue;
      embeds.push({
        id: el.getAttribute("data-bw-youtube-embed-id") || `yt-${i}`,
        src: el.getAttribute("data-bw-youtube-src") || "",
        title: el.getAttribute("data-bw-youtube-title") || "YouTube video",
        left: box.left + scrollLeft(),
        top: box.top + scrollTop(),
        width: box.width,
        height: box.height,
      });
    }
    post({ type: "youtubeEmbeds", embeds });
  }

  function reportScroll() {
    post({
      type: "scroll",
      scrollX: scrollLeft(),
      scrollY: scrollTop(),
      scrollHeight: scrollHeight(),
      clientHeight: viewHeight(),
    });
  }

  const reportLayout = safely(() => {
    if (!whole()) return;
    layoutChanged();
    reportHeadings();
    reportAnchors();
    reportYoutube();
    reportScroll();
  });

  // Scroll reports: at most one per 100 ms while scrolling goes on, and the
  // players' layer follows every frame.
  let lastScrollPost = 0;
  let scrollTimer = null;
  let frameQueued = false;
  const nextFrame =
    typeof win.requestAnimationFrame === "function"
      ? (fn) => win.requestAnimationFrame(fn)
      : (fn) => setTimeout(fn, 16);

  /** Runs after the next paint, so that measuring never holds up what the reader sees first. */
  function afterPaint(fn) {
    nextFrame(() => setTimeout(safely(fn), 0));
  }

  function onScroll() {
    if (!whole()) return;
    const now = Date.now();
    if (now - lastScrollPost >= 100) {
      lastScrollPost = now;
      if (scrollTimer) clearTimeout(scrollTimer);
      scrollTimer = null;
      reportScroll();
    } else {
      if (scrollTimer) clearTimeout(scrollTimer);
      scrollTimer = setTimeout(() => {
        lastScrollPost = Date.now();
        scrollTimer = null;
        reportScroll();
      }, 100);
    }
    if (!frameQueued) {
      frameQueued = true;
      nextFrame(() => {
        frameQueued = false;
        post({ type: "youtubeScroll", scrollX: scrollLeft(), scrollY: scrollTop() });
      });
    }
  }

  function keyName(event) {
    const parts = [];
    if (event.ctrlKey || event.metaKey) parts.push("Ctrl");
    if (event.altKey) parts.push("Alt");
    if (event.shiftKey) parts.push("Shift");
    const k = event.key;
    if (k === "Control" || k === "Meta" || k === "Alt" || k === "Shift") return parts.join("+");
    parts.push(k === " " ? "Space" : k);
    return parts.join("+");
  }

  function inField(target) {
    const el = elementOf(target);
    if (!el) return false;
    const tag = el.localName;
    return tag === "input" || tag === "textarea" || tag === "select" || el.isContentEditable;
  }

  const STYLE_KEYS = {
    "+": "fontUp",
    "=": "fontUp",
    "-": "fontDown",
    _: "fontDown",
    0: "fontReset",
    f: "cycleWidth",
  };

  const onKeyDown = safely((event) => {
    if (event.defaultPrevented || inField(event.target)) return;
    const name = keyName(event);
    let handled = true;
    if (name === keys.extract) whenWhole(() => doExtract("extract"));
    else if (name === keys.extractEdit) whenWhole(() => doExtract("extractEdit"));
    else if (name === keys.tqCloze) doCloze();
    else if (name === keys.card) {
      const range = currentRange();
      post({ type: "card", text: range ? rangeText(range).trim() : "" });
    } else if (name === keys.toggleContents) post({ type: "toggleContents" });
    else if (name === keys.toggleSourcePanel) post({ type: "toggleSourcePanel" });
    else if (name === keys.bookmark) whenWhole(() => post({ type: "bookmark" }));
    else if (name === keys.endpoint) whenWhole(() => post({ type: "setEndpoint" }));
    else if (name === keys.goEndpoint) whenWhole(() => post({ type: "goEndpoint" }));
    else if (!event.ctrlKey && !event.metaKey && !event.altKey && STYLE_KEYS[event.key]) {
      post({ type: "styleIntent", action: STYLE_KEYS[event.key] });
    } else handled = false;
    if (handled) event.preventDefault();
  });

  const onClick = safely((event) => {
    const target = elementOf(event.target);
    if (!target) return;
    const link = target.closest("a[href]");
    if (link) {
      const raw = link.getAttribute("href") || "";
      if (raw.trim().startsWith("#")) return;
      event.preventDefault();
      event.stopPropagation();
      post({ type: "link", url: link.href || raw, text: (link.textContent || "").trim() || raw });
      return;
    }
    const mark = target.closest("mark.bw-extract");
    if (mark) post({ type: "extractClick", eid: mark.getAttribute("data-eid") || "" });
  });

  /** The bidi directions a shown document's blocks get at start-up. */
  function addDirections(root) {
    const blocks = root.querySelectorAll(BIDI_BLOCKS);
    for (let i = 0; i < blocks.length; i++) {
      if (!blocks[i].hasAttribute("dir")) blocks[i].setAttribute("dir", "auto");
    }
  }

  /**
   * Puts one part in. Blocks that go before what is shown push it down by
   * their height; the scroll moves by as much in the same task, so nothing
   * on screen moves.
   */
  function insertPart(part) {
    const holder = doc.createElement("template");
    holder.innerHTML = part.html;
    addDirections(holder.content);
    if (part.atStart) {
      let held = flow.firstElementChild;
      if (held && held.id === "__article_bridge__") held = null;
      const before = held ? held.getBoundingClientRect().top : 0;
      flow.insertBefore(holder.content, flow.firstChild);
      const moved = held ? held.getBoundingClientRect().top - before : 0;
      if (moved) win.scrollTo(scrollLeft(), scrollTop() + moved);
    } else {
      const bridge = doc.getElementById("__article_bridge__");
      flow.insertBefore(holder.content, bridge && bridge.parentNode === flow ? bridge : null);
    }
  }

  function becameWhole() {
    flow.removeAttribute("data-bw-parts");
    flow.removeAttribute("data-bw-parts-key");
    reportLayout();
    afterPaint(keepSavedTexts);
    while (waiting.length > 0) safely(waiting.shift())();
  }

  // One part per frame, so the learner can read and scroll while the rest comes in.
  let pumping = false;
  function pump() {
    pumping = false;
    const part = partQueue.shift();
    if (!part) return;
    try {
      insertPart(part);
    } catch (_e) {
      // The rest still comes, but this document may no longer be saved: it lacks a part.
      partMissing = true;
    }
    partsLeft -= 1;
    if (whole()) becameWhole();
    else if (partQueue.length > 0) schedulePump();
  }
  function schedulePump() {
    if (pumping) return;
    pumping = true;
    afterPaint(pump);
  }

  /** Commands that neither measure nor save may run on a part of the document. */
  const RUN_ON_PART = new Set([
    "article:setKeybindings",
    "article:setReaderStyle",
    "article:clearSelection",
    "article:doTqCloze",
  ]);

  const onCommand = safely((event) => {
    if (event.source !== parentWindow) return;
    const data = event.data;
    if (!data || typeof data !== "object" || typeof data.type !== "string") return;
    if (data.type === "article:insertPart") {
      if (whole() || data.key !== partsKey || typeof data.html !== "string") return;
      partQueue.push({ html: data.html, atStart: data.atStart === true });
      schedulePump();
      return;
    }
    if (!whole() && !RUN_ON_PART.has(data.type)) {
      waiting.push(() => onCommand(event));
      return;
    }
    switch (data.type) {
      case "article:doExtract":
        doExtract("extract");
        break;
      case "article:doExtractEdit":
        doExtract("extractEdit");
        break;
      case "article:doTqCloze":
        doCloze();
        break;
      case "article:setKeybindings":
        if (data.keys && typeof data.keys === "object") {
          for (const k of Object.keys(keys)) {
            if (typeof data.keys[k] === "string" && data.keys[k]) keys[k] = data.keys[k];
          }
        }
        break;
      case "article:applyMark":
        post({ type: "debugGot", at: Date.now() });
        applyMark("extract", data.eid);
        post({ type: "debugDone", at: Date.now() });
        break;
      case "article:applyClozeMark":
        applyMark("cloze", data.iid);
        break;
      case "article:removePersistedMarks":
        removeMarks(data.extractIds, data.clozeIds);
        break;
      case "article:focusExtract":
        focusExtract(data.eid, data.review === true, data.fallbackEid);
        break;
      case "article:focusTarget":
        if (focusExtract(data.eid, data.review === true, data.fallbackEid, data.iid)) break;
        if (jumpToAnchor(data.anchor) || scrollToHeading(data.headingIndex)) break;
        // A card whose mark is gone falls back to the stored reading place.
        if (!wantFrac(data.frac)) wantY(data.scrollY);
        break;
      case "article:scrollTo":
        wantY(data.scrollY);
        break;
      case "article:scrollToFrac":
        wantFrac(data.frac);
        break;
      case "article:setReaderStyle": {
        let style = doc.getElementById("bw-reader-overrides");
        if (!style) {
          style = doc.createElement("style");
          style.id = "bw-reader-overrides";
          doc.head.appendChild(style);
        }
        const css = typeof data.css === "string" ? data.css : "";
        // The same text again would still restyle the whole document.
        if (style.textContent !== css) style.textContent = css;
        afterPaint(reportLayout);
        setTimeout(reportLayout, 250);
        break;
      }
      case "article:setTocAnchors":
        trackedIds = Array.isArray(data.ids) ? data.ids.map((v) => String(v)) : [];
        anchorTops = null;
        afterPaint(reportAnchors);
        break;
      case "article:scrollToAnchor":
        jumpToAnchor(data.anchor);
        break;
      case "article:clearSelection":
        forgetSelection();
        break;
      case "article:scrollToHeading":
        scrollToHeading(data.index);
        break;
    }
  });

  const start = safely(() => {
    if (doc.body) doc.body.classList.add("bidi-content");
    if (doc.body) addDirections(doc.body);
    if (!doc.getElementById("bw-reader-overrides") && doc.head) {
      const style = doc.createElement("style");
      style.id = "bw-reader-overrides";
      doc.head.appendChild(style);
    }
    post({ type: "ready" });
    afterPaint(() => {
      if (!whole()) return;
      reportYoutube();
      reportScroll();
    });
  });

  win.addEventListener("message", onCommand);
  win.addEventListener("keydown", onKeyDown, true);
  win.addEventListener("click", onClick, true);
  win.addEventListener("mouseup", reportSelection);
  win.addEventListener("keyup", reportSelection);
  doc.addEventListener("selectionchange", reportSelection);
  win.addEventListener("scroll", safely(onScroll), { passive: true });
  let resizeTimer = null;
  win.addEventListener("resize", () => {
    if (resizeTimer) clearTimeout(resizeTimer);
    resizeTimer = setTimeout(reportLayout, 200);
  });
  win.addEventListener("load", () => {
    if (!whole()) return;
    if (wanted && Date.now() - wanted.at < 4000) safely(applyWanted)();
    wanted = null;
    reportLayout();
    afterPaint(keepSavedTexts);
  });
  start();
})();
