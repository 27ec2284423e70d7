// The script of an article extract's editor document (a sandboxed frame
// that may run scripts and nothing else). The body is editable; edits,
// selections and the pane's keys are reported to the pane as {__ae: 1, type,
// …} records, and the pane asks back for marks ("articleExtract:*"). It keeps
// no state the pane relies on but the range of the last extract or cloze.
(() => {
  const post = (message) => window.parent.postMessage({ __ae: 1, ...message }, "*");
  const body = document.body;
  let keys = { extract: "e", card: "c", tqCloze: "Alt+z" };
  let keptRange = null;
  let editTimer = null;

  body.setAttribute("contenteditable", "true");
  body.spellcheck = true;

  const YT_SRC = "data-bw-youtube-src";
  const MATH = "[data-quor-math]";

  // A rendered formula is edited as a whole (its source comes back on save), never letter by letter.
  for (const el of body.querySelectorAll(MATH)) el.setAttribute("contenteditable", "false");

  const elementOf = (node) =>
    node && node.nodeType === 1 ? node : node ? node.parentElement : null;
  const mathOf = (node) => elementOf(node)?.closest(MATH) ?? null;

  /** A formula's source: the Markdown it was written as, else its TeX. */
  function mathSource(el) {
    const md = el.getAttribute("data-md-source");
    if (md) {
      try {
        return decodeURIComponent(md);
      } catch {
        // keep the TeX
      }
    }
    return el.getAttribute("data-quor-math") || "";
  }

  /** The text of a range, each formula it touches counting once as its source. */
  function rangeText(range) {
    const root = range.commonAncestorContainer;
    const scope = elementOf(root);
    const touches =
      mathOf(range.startContainer) ||
      mathOf(range.endContainer) ||
      [...(scope?.querySelectorAll(MATH) ?? [])].some((m) => range.intersectsNode(m));
    if (!touches) return range.toString();
    let out = "";
    const seen = new Set();
    const walker = document.createTreeWalker(
      root.nodeType === 1 ? root : root.parentNode,
      NodeFilter.SHOW_TEXT,
    );
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!range.intersectsNode(node)) continue;
      const math = mathOf(node);
      if (math) {
        if (!seen.has(math)) out += mathSource(math);
        seen.add(math);
        continue;
      }
      const text = node.nodeValue || "";
      const start = node === range.startContainer ? range.startOffset : 0;
      const end = node === range.endContainer ? range.endOffset : text.length;
      out += text.slice(start, end);
    }
    return out;
  }

  /** The body as stored: no scripts, formulas back to their source, players back to frames. */
  function serialise(root = body) {
    const clone = root.cloneNode(true);
    clone.removeAttribute?.("contenteditable");
    for (const s of clone.querySelectorAll("script")) s.remove();
    for (const el of clone.querySelectorAll(MATH)) {
      if (clone.contains(el)) el.replaceWith(document.createTextNode(mathSource(el)));
    }
    for (const ph of clone.querySelectorAll(`[${YT_SRC}]`)) {
      const frame = document.createElement("iframe");
      frame.setAttribute("src", ph.getAttribute(YT_SRC));
      frame.setAttribute("title", "YouTube video");
      frame.setAttribute("width", ph.getAttribute("data-bw-youtube-width") || "560");
      frame.setAttribute("height", ph.getAttribute("data-bw-youtube-height") || "315");
      frame.setAttribute(
        "allow",
        "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share",
      );
      frame.setAttribute("loading", "lazy");
      frame.setAttribute("allowfullscreen", "");
      frame.setAttribute("referrerpolicy", "strict-origin-when-cross-origin");
      ph.replaceWith(frame);
    }
    return clone.innerHTML;
  }

  function sendEdited() {
    if (editTimer) clearTimeout(editTimer);
    editTimer = null;
    post({ type: "edited", html: serialise() });
    // Typing above a video moves it: the players follow.
    reportYoutube();
  }

  body.addEventListener("input", () => {
    if (editTimer) clearTimeout(editTimer);
    editTimer = setTimeout(sendEdited, 700);
  });
  window.addEventListener("pagehide", () => {
    if (editTimer) sendEdited();
  });
  window.addEventListener("blur", () => {
    if (editTimer) sendEdited();
  });

  function selectionNow() {
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
    const range = sel.getRangeAt(0);
    const text = rangeText(range);
    return text.trim() ? { sel, range, text } : null;
  }

  let reportTimer = null;
  function reportSelection(delay = 0) {
    if (reportTimer) clearTimeout(reportTimer);
    reportTimer = setTimeout(() => {
      const now = selectionNow();
      post({ type: "selection", text: now ? now.text : "" });
    }, delay);
  }
  document.addEventListener("mouseup", (e) => reportSelection(e.detail > 1 ? 60 : 0));
  document.addEventListener("keyup", () => reportSelection());
  document.addEventListener("selectionchange", () => reportSelection(120));

  /** Widens a range so that a formula it touches is taken whole. */
  function widenToMath(range) {
    const start = mathOf(range.startContainer);
    const end = mathOf(range.endContainer);
    if (start) range.setStartBefore(start);
    if (end) range.setEndAfter(end);
    return range;
  }

  function selectionHtml(range) {
    const box = document.createElement("div");
    box.appendChild(widenToMath(range.cloneRange()).cloneContents());
    for (const s of box.querySelectorAll("script, style")) s.remove();
    return serialise(box);
  }

  /** The Markdown source when the whole selection lies in one element carrying it. */
  function markdownSource(range) {
    const el = (
      range.commonAncestorContainer.nodeType === 1
        ? range.commonAncestorContainer
        : range.commonAncestorContainer.parentElement
    )?.closest("[data-md-source]");
    if (!el || el.matches(MATH)) return null;
    try {
      return decodeURIComponent(el.getAttribute("data-md-source"));
    } catch {
      return null;
    }
  }

  function comboOf(e) {
    const parts = [];
    if (e.ctrlKey || e.metaKey) parts.push("Ctrl");
    if (e.altKey) parts.push("Alt");
    if (e.shiftKey) parts.push("Shift");
    let key = e.key === " " ? "Space" : e.key;
    if (key.length === 1 && !e.shiftKey) key = key.toLowerCase();
    if (e.altKey && /^Key[A-Z]$/.test(e.code)) key = e.code.slice(3).toLowerCase();
    parts.push(key);
    return parts.join("+");
  }

  /** The selection's place in the text of the body (formulas as their source), for the cloze. */
  function offsets(range, text) {
    const before = document.createRange();
    before.selectNodeContents(body);
    const startMath = mathOf(range.startContainer);
    if (startMath) before.setEndBefore(startMath);
    else before.setEnd(range.startContainer, range.startOffset);
    const start = rangeText(before).length;
    return { start, end: start + text.length };
  }

  function bodyText() {
    const whole = document.createRange();
    whole.selectNodeContents(body);
    return rangeText(whole);
  }

  function extractNow() {
    const now = selectionNow();
    if (!now) return false;
    keptRange = now.range.cloneRange();
    post({
      type: "extract",
      text: now.text,
      html: selectionHtml(now.range),
      markdown: markdownSource(now.range),
    });
    return true;
  }

  function clozeNow() {
    const now = selectionNow();
    if (!now) return false;
    keptRange = now.range.cloneRange();
    const at = offsets(now.range, now.text);
    post({
      type: "tqCloze",
      text: now.text,
      noteHtml: serialise(),
      contextText: bodyText(),
      contextStart: at.start,
      contextEnd: at.end,
    });
    return true;
  }

  function cardNow() {
    const now = selectionNow();
    if (!now) return false;
    post({ type: "card", text: now.text });
    return true;
  }

  document.addEventListener("keydown", (e) => {
    const combo = comboOf(e);
    const action =
      combo === keys.extract
        ? extractNow
        : combo === keys.tqCloze
          ? clozeNow
          : combo === keys.card
            ? cardNow
            : null;
    if (action?.()) e.preventDefault();
  });

  function applyMark(className, attribute, id) {
    let ok = false;
    const range = keptRange;
    keptRange = null;
    if (range && !range.collapsed && /^[\w-]+$/.test(id)) {
      try {
        const mark = document.createElement("mark");
        mark.className = className;
        mark.setAttribute(attribute, id);
        mark.appendChild(range.extractContents());
        range.insertNode(mark);
        ok = true;
      } catch {
        ok = false;
      }
    }
    window.getSelection()?.removeAllRanges();
    return { html: serialise(), ok };
  }

  document.addEventListener("click", (e) => {
    const a = e.target instanceof Element ? e.target.closest("a[href]") : null;
    if (!a) return;
    e.preventDefault();
    const href = a.getAttribute("href") || "";
    const base = document.querySelector("base[data-quor-trusted-base]");
    if (!base) {
      if (href.startsWith("#"))
        document.getElementById(decodeURIComponent(href.slice(1)))?.scrollIntoView();
      if (!/^https?:/i.test(href)) return;
    }
    let url;
    try {
      url = new URL(href, base ? base.href : undefined);
    } catch {
      return;
    }
    if (url.protocol === "http:" || url.protocol === "https:") {
      post({ type: "link", url: url.href, text: (a.textContent || "").trim() });
    }
  });

  /** The video placeholders (8 × 8 px at least) with their places in the page; the pane draws the players there. */
  function reportYoutube() {
    const embeds = [];
    const holders = body.querySelectorAll(`[${YT_SRC}]`);
    for (let i = 0; i < holders.length; i++) {
      const el = holders[i];
      const box = el.getBoundingClientRect();
      if (box.width < 8 || box.height < 8) continue;
      embeds.push({
        id: el.getAttribute("data-bw-youtube-embed-id") || `yt-${i}`,
        src: el.getAttribute(YT_SRC) || "",
        title: el.getAttribute("data-bw-youtube-title") || "YouTube video",
        left: box.left + window.scrollX,
        top: box.top + window.scrollY,
        width: box.width,
        height: box.height,
      });
    }
    post({ type: "youtubeEmbeds", embeds });
  }

  let resizeTimer = null;
  window.addEventListener("resize", () => {
    if (resizeTimer) clearTimeout(resizeTimer);
    resizeTimer = setTimeout(reportYoutube, 100);
  });
  window.addEventListener("load", reportYoutube);

  let scrollQueued = false;
  window.addEventListener("scroll", () => {
    if (scrollQueued) return;
    scrollQueued = true;
    requestAnimationFrame(() => {
      scrollQueued = false;
      const el = document.scrollingElement || document.documentElement;
      post({ type: "youtubeScroll", scrollX: window.scrollX, scrollY: window.scrollY });
      post({
        type: "scroll",
        scrollX: window.scrollX,
        scrollY: window.scrollY,
        scrollHeight: el.scrollHeight,
        clientHeight: el.clientHeight,
      });
    });
  });

  window.addEventListener("message", (e) => {
    if (e.source !== window.parent) return;
    const d = e.data;
    if (!d || typeof d.type !== "string") return;
    switch (d.type) {
      case "articleExtract:scrollTo":
        window.scrollTo(Number(d.scrollX) || 0, Number(d.scrollY) || 0);
        break;
      case "articleExtract:setKeybindings":
        if (d.keys && typeof d.keys === "object") keys = { ...keys, ...d.keys };
        break;
      case "articleExtract:doExtract":
        extractNow();
        break;
      case "articleExtract:doTqCloze":
        clozeNow();
        break;
      case "articleExtract:applyMark": {
        const result = applyMark("bw-extract", "data-eid", String(d.eid));
        post({ type: "marked", eid: String(d.eid), html: result.html, ok: result.ok });
        break;
      }
      case "articleExtract:applyClozeMark": {
        const result = applyMark("bw-cloze", "data-iid", String(d.iid));
        post({ type: "clozeMarked", iid: String(d.iid), html: result.html, ok: result.ok });
        break;
      }
      default:
        break;
    }
  });

  post({ type: "ready" });
  reportYoutube();
})();
