// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderMarkdownMath } from "../text/markdownMath";
import { sanitizeArticleHtml, sanitizeHtml } from "./sanitize";

const ALLOWED_URL = /^(https?:|mailto:|#|asset:\/\/localhost\/|data:image\/)/i;
const URL_ATTRS = ["href", "src", "xlink:href", "action", "formaction", "data", "poster", "cite"];
const GONE_TAGS =
  "script,style,form,iframe,frame,object,embed,applet,base,meta,link,button,textarea,select";

/** What must hold for any output: no active element, handler, or address outside the list. */
function expectInert(html: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = html;
  expect(host.querySelector(GONE_TAGS)).toBeNull();
  for (const el of Array.from(host.querySelectorAll("*"))) {
    for (const attr of Array.from(el.attributes)) {
      expect(attr.name.toLowerCase().startsWith("on"), `${attr.name} on ${el.tagName}`).toBe(false);
      if (URL_ATTRS.includes(attr.name.toLowerCase())) {
        // biome-ignore lint/suspicious/noControlCharactersInRegex: browsers ignore these inside a URL scheme
        expect(attr.value.replace(/[\u0000-\u0020]/g, "")).toMatch(ALLOWED_URL);
      }
      if (attr.name === "style") expect(attr.value).not.toMatch(/url\(|expression/i);
    }
  }
  return host;
}

describe("hostile markup", () => {
  it.each([
    ["event handler", `<img src="https://x/a.png" onerror="alert(1)"><p onclick="x()">t</p>`],
    ["javascript link", `<a href="javascript:alert(1)">x</a>`],
    ["obfuscated javascript link", `<a href=" JaVa&#10;script:alert(1)">x</a>`],
    ["entity-encoded scheme", `<a href="&#106;avascript:alert(1)">x</a>`],
    ["vbscript", `<a href="vbscript:msgbox(1)">x</a>`],
    ["data html link", `<a href="data:text/html,<script>alert(1)</script>">x</a>`],
    ["relative link", `<a href="../../etc/passwd">x</a><img src="//evil.example/x.png">`],
    ["script", `<script>alert(1)</script><p>ok</p>`],
    [
      "svg script",
      `<svg><script>alert(1)</script><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>`,
    ],
    [
      "svg animate",
      `<svg><animate attributeName="href" to="javascript:alert(1)"/><set attributeName="onload" to="alert(1)"/></svg>`,
    ],
    [
      "svg foreignObject",
      `<svg><foreignObject><iframe src="javascript:alert(1)"></iframe></foreignObject></svg>`,
    ],
    [
      "mathml mXSS",
      `<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>`,
    ],
    [
      "mathml annotation-xml",
      `<math><annotation-xml encoding="text/html"><img src=x onerror=alert(1)></annotation-xml></math>`,
    ],
    ["noscript mXSS", `<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>`],
    [
      "form and inputs",
      `<form action="https://x"><input type="text" name="q"><button formaction="javascript:x">go</button></form>`,
    ],
    [
      "frames",
      `<iframe src="https://www.youtube.com/embed/x"></iframe><frame src="x"><object data="x.swf"></object><embed src="x">`,
    ],
    [
      "head elements",
      `<base href="https://evil/"><meta http-equiv="refresh" content="0;url=https://evil"><link rel="stylesheet" href="https://evil/x.css">`,
    ],
    [
      "style element and url in style",
      `<style>body{background:url(https://evil/)}</style><p style="background:url('https://evil/x')">x</p>`,
    ],
    ["css escape in style", `<p style="background:\\75 rl(https://evil/x)">x</p>`],
    ["srcset", `<img src="https://x/a.png" srcset="javascript:alert(1) 1x, https://x/b.png 2x">`],
    ["media scheme", `<img src="media:images/a.png"><a href="file:///etc/passwd">f</a>`],
  ])("%s", (_name, payload) => {
    expectInert(sanitizeHtml(payload, "markdown"));
  });

  it("passes hostile Markdown and formulas through the same rules", () => {
    const root = expectInert(
      renderMarkdownMath(
        "[x](javascript:alert(1)) <img src=x onerror=alert(1)>\n\n$\\href{javascript:alert(1)}{x}$ $\\url{javascript:x}$ $\\color{red;background:url(x)}{a}$ $\\htmlClass{x}{y}$ $\\includegraphics{https://e.org/a.png}$",
      ),
    );
    expect(root.querySelectorAll(".bw-rendered-math").length).toBe(5);
    expect(root.querySelector(".bw-rendered-math a, .bw-rendered-math img")).toBeNull();
  });

  it("puts formulas only into the slots of this render, not into slots written by hand", () => {
    const root = expectInert(
      renderMarkdownMath('<span data-quor-slot="1-0"></span> $x$ <p data-quor-slot="a">t</p>'),
    );
    expect(root.querySelectorAll(".bw-rendered-math").length).toBe(1);
    expect(root.querySelector('span[data-quor-slot="1-0"]')?.innerHTML).toBe("");
  });
});

describe("what stays", () => {
  it("keeps formulas, cloze spans, direction, task boxes and allowed addresses", () => {
    const html = sanitizeHtml(
      [
        renderMarkdownMath("$x^2$"),
        `<span class="cloze-blank cloze-blank-display">[...]</span>`,
        `<span class="cloze-answer" dir="rtl">a</span>`,
        `<a href="https://e.org/a">w</a><a href="mailto:a@b.org">m</a><a href="#sec">s</a>`,
        `<img src="data:image/png;base64,iVBORw0KGgo="><img src="asset://localhost/%2Fm%2Fa.png">`,
        `<ul><li><input type="checkbox" checked> done</li></ul>`,
      ].join(""),
      "markdown",
    );
    const root = expectInert(html);
    const math = root.querySelector(".bw-rendered-math");
    expect(math?.getAttribute("data-quor-math")).toBe("$x^2$");
    expect(math?.querySelector(".katex-html")).not.toBeNull();
    expect(math?.querySelector("annotation")?.textContent).toBe("x^2");
    expect(root.querySelector(".cloze-blank.cloze-blank-display")?.textContent).toBe("[...]");
    expect(root.querySelector(".cloze-answer")?.getAttribute("dir")).toBe("rtl");
    expect(Array.from(root.querySelectorAll("a")).map((a) => a.getAttribute("href"))).toEqual([
      "https://e.org/a",
      "mailto:a@b.org",
      "#sec",
    ]);
    expect(root.querySelectorAll("img[src]").length).toBe(2);
    const box = root.querySelector("input");
    expect(box?.hasAttribute("disabled")).toBe(true);
    expect(root.querySelector("li")?.getAttribute("dir")).toBe("auto");
  });

  it("does not accept a data address as a link, nor mailto as an image", () => {
    const root = expectInert(
      sanitizeHtml(`<a href="data:image/png;base64,AA==">d</a><img src="mailto:a@b">`, "markdown"),
    );
    expect(root.querySelector("a")?.hasAttribute("href")).toBe(false);
    expect(root.querySelector("img")?.hasAttribute("src")).toBe(false);
  });
});

describe("article documents", () => {
  const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");
  const ID = "dQw4w9WgXcQ";

  /** No script that runs, no handler, no frame but YouTube, no address that is not allowed. */
  function expectInertDocument(html: string): Document {
    const doc = parse(html);
    for (const script of Array.from(doc.querySelectorAll("script"))) {
      expect(["application/json", "application/ld+json"]).toContain(
        script.getAttribute("type")?.trim().toLowerCase(),
      );
    }
    expect(
      doc.querySelector("base, link, object, embed, applet, frame, meta[http-equiv]"),
    ).toBeNull();
    for (const frame of Array.from(doc.querySelectorAll("iframe"))) {
      expect(frame.getAttribute("src")).toMatch(/^https:\/\/www\.youtube\.com\/embed\//);
      expect(frame.hasAttribute("srcdoc")).toBe(false);
    }
    for (const el of Array.from(doc.querySelectorAll("*"))) {
      for (const attr of Array.from(el.attributes)) {
        expect(attr.name.startsWith("on"), `${attr.name} on ${el.tagName}`).toBe(false);
        if (URL_ATTRS.includes(attr.name)) {
          // biome-ignore lint/suspicious/noControlCharactersInRegex: browsers ignore these inside a URL scheme
          const url = attr.value.replace(/[\u0000-\u0020]/g, "").toLowerCase();
          expect(url, `${attr.name} on ${el.tagName}`).not.toMatch(
            /^(javascript|vbscript|data:text|file):/,
          );
        }
      }
    }
    for (const style of Array.from(doc.querySelectorAll("style"))) {
      expect(style.textContent).not.toMatch(/url\s*\(|@import|image-set/i);
    }
    expect(doc.querySelector("svg animate, svg set")).toBeNull();
    return doc;
  }

  it.each([
    ["handlers", `<body onload="x()"><img src="a.png" onerror="alert(1)"><p onmouseover=x>t</p>`],
    [
      "javascript with entities and controls",
      `<a href=" JaVa&#10;script:alert(1)">a</a><a href="&#x6A;avascript&colon;alert(1)">b</a><a href="java\tscript:x">c</a>`,
    ],
    [
      "scripts",
      `<script>alert(1)</script><script type="module">x</script><script type="text/javascript ">x</script>`,
    ],
    [
      "srcdoc, data and foreign frames",
      `<iframe srcdoc="<script>parent.postMessage({__article:1,type:'link',url:'http://x'},'*')</script>"></iframe><iframe src="data:text/html,<script>alert(1)</script>"></iframe><iframe src="https://evil.example/"></iframe><frameset><frame src="https://evil.example/"></frameset>`,
    ],
    [
      "meta refresh",
      `<head><meta http-equiv="refresh" content="0;url=https://evil.example/"><meta http-equiv="Content-Security-Policy" content="script-src *"></head>`,
    ],
    [
      "svg links and animation",
      `<svg><a xlink:href="javascript:alert(1)"><animate attributeName="href" values="javascript:alert(1)"/><set attributeName="xlink:href" to="javascript:x"/><text>t</text></a></svg>`,
    ],
    [
      "css addresses",
      `<style>@import url(https://evil.example/a.css); body{background:url(https://evil.example/b)} a{background:\\75 rl(https://evil.example/c)} b{background-image:image-set("https://evil.example/d" 1x)}</style>`,
    ],
    [
      "fetching head elements",
      `<base href="https://evil.example/"><link rel="stylesheet" href="https://evil.example/s.css"><link rel="import" href="x">`,
    ],
    [
      "plugins and forms",
      `<object data="x.swf"></object><embed src="x.swf"><form action="https://evil.example"><input name="q"><button formaction="javascript:x">go</button></form>`,
    ],
  ])("%s", (_name, payload) => {
    expectInertDocument(sanitizeArticleHtml(payload));
  });

  it("keeps the document, its styles, data scripts, marks, ids, media pictures and relative links", () => {
    const out = sanitizeArticleHtml(
      [
        `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">`,
        `<title>Ice</title><style>body{color:#fff}</style><style id="bw-reader-overrides"></style></head>`,
        `<body class="bidi-content"><script type="application/json" id="bw-book-toc">[{"label":"A","anchor":"s1","children":[]}]</script>`,
        `<script type="application/ld+json">{"@type":"Article"}</script>`,
        `<section class="epub-chapter" id="epub-sec-0"><h2 id="title">Eskers</h2><p>Ridges <mark class="bw-extract" data-eid="t1">of <mark class="bw-cloze" data-iid="c1">sand</mark></mark>.</p>`,
        `<p dir="rtl">שלום</p><img src="media:images/a.png" alt="a"><img src="data:image/png;base64,iVBORw0KGgo=">`,
        `<a href="../notes/b.html#x">rel</a><a href="#s1">anchor</a></section></body></html>`,
      ].join(""),
    );
    expect(out.startsWith('<!DOCTYPE html>\n<html lang="en"><head>')).toBe(true);
    const doc = expectInertDocument(out);
    expect(doc.querySelector("meta[charset]")?.getAttribute("charset")).toBe("utf-8");
    expect(doc.title).toBe("Ice");
    expect(doc.querySelector("style")?.textContent).toBe("body{color:#fff}");
    expect(doc.getElementById("bw-reader-overrides")).not.toBeNull();
    expect(JSON.parse(doc.getElementById("bw-book-toc")?.textContent ?? "")).toEqual([
      { label: "A", anchor: "s1", children: [] },
    ]);
    expect(doc.querySelector('script[type="application/ld+json"]')).not.toBeNull();
    expect(doc.getElementById("title")?.localName).toBe("h2");
    expect(doc.getElementById("epub-sec-0")).not.toBeNull();
    expect(
      doc.querySelector('mark.bw-extract[data-eid="t1"] mark.bw-cloze[data-iid="c1"]'),
    ).not.toBeNull();
    expect(doc.querySelector("h2")?.getAttribute("dir")).toBe("auto");
    expect(doc.querySelectorAll("p")[1]?.getAttribute("dir")).toBe("rtl");
    expect(Array.from(doc.querySelectorAll("img")).map((i) => i.getAttribute("src"))).toEqual([
      "media:images/a.png",
      "data:image/png;base64,iVBORw0KGgo=",
    ]);
    expect(Array.from(doc.querySelectorAll("a")).map((a) => a.getAttribute("href"))).toEqual([
      "../notes/b.html#x",
      "#s1",
    ]);
  });

  it("drops ids and names by which a picture or frame would shadow the document's own methods", () => {
    const doc = parse(
      sanitizeArticleHtml(
        `<img id="getElementById" src="a.png"><img name="querySelectorAll" src="b.png"><h3 id="images">x</h3>`,
      ),
    );
    expect(doc.querySelector("img[id], img[name]")).toBeNull();
    expect(doc.getElementById("images")).not.toBeNull();
  });

  it("normalises YouTube embeds and gives the same text when sanitised twice", () => {
    const corpus = [
      `<p>Watch <a href="https://youtu.be/${ID}?t=1m">this</a> and <iframe src="https://www.youtube.com/watch?v=${ID}"></iframe></p><lite-youtube videoid="${ID}"></lite-youtube>`,
      `<table><tr><td><p>cell <a href="https://www.youtube.com/watch?v=${ID}">v</a></p></td></tr></table><style>a{background:url(x)}/* c */ b{}</style>`,
      `<div><svg><image href="media:images/a.png"/></svg><math><mi>x</mi></math><noscript><img src="z.png"></noscript></div>`,
      `<p>unclosed <b>bold <i>both</p><p>next`,
    ];
    for (const html of corpus) {
      const once = sanitizeArticleHtml(html);
      expect(sanitizeArticleHtml(once)).toBe(once);
    }
    const doc = parse(sanitizeArticleHtml(corpus[0] as string));
    expect(Array.from(doc.querySelectorAll("iframe")).map((f) => f.getAttribute("src"))).toEqual([
      `https://www.youtube.com/embed/${ID}?start=60`,
      `https://www.youtube.com/embed/${ID}`,
      `https://www.youtube.com/embed/${ID}`,
    ]);
  });
});
