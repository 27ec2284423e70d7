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
        [
          "[x](javascript:alert(1)) <img src=x onerror=alert(1)>",
          "$\\href{javascript:alert(1)}{x}$ $\\url{javascript:x}$ $\\color{red;background:url(x)}{a}$",
          "$\\htmlClass{x}{y}$ $\\includegraphics{https://e.org/a.png}$",
          "$\\htmlStyle{background:url(https://e.org/x)}{s}$ $\\htmlId{i}{d}$ $\\htmlData{onload=x}{d}$",
          '$<script>alert(1)</script>$ $\\text{</span><img src=x onerror=alert(1)>"}$',
        ].join("\n\n"),
      ),
    );
    expect(root.querySelectorAll(".bw-rendered-math").length).toBe(10);
    expect(root.querySelector(".bw-rendered-math a, .bw-rendered-math img")).toBeNull();
    expect(root.querySelector("[id], [data-onload], .x")).toBeNull();
    for (const el of Array.from(root.querySelectorAll(".bw-rendered-math [style]")))
      expect(el.getAttribute("style")).not.toMatch(/url|background/);
  });

  it("puts formulas only into the slots of this render, not into slots written by hand", () => {
    const html = renderMarkdownMath(
      '"QUORVALEMATH1-0" $x$ &quot;QUORVALEMATH10-0&quot; <span data-quor-slot="1-0"></span>',
    );
    const root = expectInert(html);
    expect(root.querySelectorAll(".bw-rendered-math").length).toBe(1);
    expect(root.textContent).toContain('"QUORVALEMATH1-0"');
    expect(root.textContent).toContain('"QUORVALEMATH10-0"');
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

// Exact outputs for a table of inputs: each rule (task boxes, directions,
// blocked pictures, script types, frames, styles, addresses, clobbering ids)
// has its result pinned, so a faster walk cannot change what is stored or shown.
describe("exact output", () => {
  it.each<[string, string, string]>([
    [
      "task list and inputs",
      '<ul><li><input type="checkbox" checked> done</li><li><input type="text" value="x"> <input> no</li></ul>',
      '<ul><li dir="auto"><input type="checkbox" checked="" disabled=""> done</li><li dir="auto">  no</li></ul>',
    ],
    [
      "bidi blocks keep a named direction",
      '<p>a</p><p dir="rtl">b</p><h3>c</h3><table><tr><th>h</th><td dir="ltr">d</td></tr></table><blockquote><p>q</p></blockquote><details><summary>s</summary></details>',
      '<p dir="auto">a</p><p dir="rtl">b</p><h3 dir="auto">c</h3><table><tbody><tr><th dir="auto">h</th><td dir="ltr">d</td></tr></tbody></table><blockquote dir="auto"><p dir="auto">q</p></blockquote><details><summary dir="auto">s</summary></details>',
    ],
    [
      "handlers, styles and addresses",
      '<p onclick="x()" style="color:red">a <a href="javascript:alert(1)">j</a> <a href="mailto:a@b">m</a> <a href="#x">h</a> <img src="asset://localhost/a.png" srcset="https://x/a.png 1x, data:image/png;base64,AA 2x"><span style="background:url(x)">s</span></p>',
      '<p style="color:red" dir="auto">a <a>j</a> <a href="mailto:a@b">m</a> <a href="#x">h</a> <img src="asset://localhost/a.png"><span>s</span></p>',
    ],
    [
      "script, style and forms go",
      "<script>alert(1)</script><style>p{}</style><form><button>b</button><select><option>o</option></select></form><p>ok</p>",
      'bo<p dir="auto">ok</p>',
    ],
    [
      "math markup stays",
      '<span class="katex"><math><semantics><mrow><mi>x</mi></mrow><annotation encoding="application/x-tex">x</annotation></semantics></math></span>',
      '<span class="katex"><math><semantics><mrow><mi>x</mi></mrow><annotation encoding="application/x-tex">x</annotation></semantics></math></span>',
    ],
  ])("fragment: %s", (_name, input, expected) => {
    expect(sanitizeHtml(input, "markdown")).toBe(expected);
  });

  it.each<[string, string, string]>([
    [
      "head, json scripts and executable scripts",
      '<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><meta http-equiv="refresh" content="0;url=https://x"><meta name="viewport" content="width=device-width"><title>T</title><base href="https://evil/"><link rel="stylesheet" href="x.css"><script>alert(1)</script><script type=" Application/JSON " id="bw-book-toc">[{"label":"a","anchor":"s","children":[]}]</script><script type="application/ld+json">{}</script><script type="module">x()</script></head><body class="bidi-content"><p id="s">one</p><input type="text"><input type="checkbox"></body></html>',
      '<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width"><title>T</title><script type="Application/JSON" id="bw-book-toc">[{"label":"a","anchor":"s","children":[]}]</script><script type="application/ld+json">{}</script></head><body class="bidi-content"><p id="s" dir="auto">one</p><input type="checkbox" disabled=""></body></html>',
    ],
    [
      "css is cleaned",
      '<!DOCTYPE html>\n<html><head><style>@import "x.css"; p{background:url(https://x/a.png); color: red} /* c */ b{behavior:url(x)} i{content:"\\75 rl(x)"}</style></head><body><p style="color:blue">a</p><p style="background:image-set(\'x\' 1x)">b</p></body></html>',
      '<!DOCTYPE html>\n<html><head><style> p{background:none; color: red}  b{none} i{content:"rl(x)"}</style></head><body><p style="color:blue" dir="auto">a</p><p dir="auto">b</p></body></html>',
    ],
    [
      "frames: youtube kept, others removed",
      '<!DOCTYPE html>\n<html><head></head><body><p>a</p><iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ" width="560" height="315"></iframe><iframe src="https://evil.example/"></iframe><iframe srcdoc="<script>x</script>" src="https://www.youtube.com/embed/dQw4w9WgXcQ"></iframe><lite-youtube videoid="dQw4w9WgXcQ"></lite-youtube><p>see <a href="https://youtu.be/dQw4w9WgXcQ">video</a> here</p></body></html>',
      '<!DOCTYPE html>\n<html><head></head><body><p dir="auto">a</p><iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ" width="560" height="315" title="YouTube video" loading="lazy" allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share" allowfullscreen="" referrerpolicy="strict-origin-when-cross-origin"></iframe><iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ" title="YouTube video" width="560" height="315" loading="lazy" allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share" allowfullscreen="" referrerpolicy="strict-origin-when-cross-origin"></iframe><figure class="bw-youtube-figure"><iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ" title="YouTube video" width="560" height="315" loading="lazy" allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share" allowfullscreen="" referrerpolicy="strict-origin-when-cross-origin"></iframe><figcaption dir="auto"><a href="https://www.youtube.com/watch?v=dQw4w9WgXcQ">Open on YouTube</a></figcaption></figure><p dir="auto">see </p><figure class="bw-youtube-figure"><iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ" title="video" width="560" height="315" loading="lazy" allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share" allowfullscreen="" referrerpolicy="strict-origin-when-cross-origin"></iframe><figcaption dir="auto"><a href="https://www.youtube.com/watch?v=dQw4w9WgXcQ">Open on YouTube</a></figcaption></figure><p dir="auto"> here</p></body></html>',
    ],
    [
      "addresses: relative, media and schemes",
      '<!DOCTYPE html>\n<html><head></head><body><a href="../x.html">r</a><a href="JaVa&#10;script:alert(1)">j</a><img src="media:images/a.png"><img src="data:image/png;base64,AAAA"><img src="chapter/a.png" srcset="a.png 1x, media:b.png 2x"><svg><image href="media:images/b.png"></image><a xlink:href="javascript:x"><text>t</text></a><animate attributeName="href" to="javascript:x"/></svg><object data="x"></object><embed src="x"></body></html>',
      '<!DOCTYPE html>\n<html><head></head><body><a href="../x.html">r</a><a>j</a><img src="media:images/a.png"><img src="data:image/png;base64,AAAA"><img src="chapter/a.png" srcset="a.png 1x, media:b.png 2x"><svg><image href="media:images/b.png"></image><a><text>t</text></a></svg></body></html>',
    ],
    [
      "clobbering ids and names",
      '<!DOCTYPE html>\n<html><head></head><body><img id="cookie" src="https://x/a.png"><img name="body" src="https://x/b.png"><p id="cookie">kept on p</p><section class="epub-chapter" id="epub-sec-0"><h1>C</h1></section><form id="forms"><input name="x"></form></body></html>',
      '<!DOCTYPE html>\n<html><head></head><body><img src="https://x/a.png"><img src="https://x/b.png"><p id="cookie" dir="auto">kept on p</p><section class="epub-chapter" id="epub-sec-0"><h1 dir="auto">C</h1></section></body></html>',
    ],
    [
      "marks, data attributes and math",
      '<!DOCTYPE html>\n<html><head><title>M</title></head><body class="bidi-content"><p>a <mark class="bw-extract" data-eid="e1">b <mark class="bw-cloze" data-iid="i1">c</mark></mark> $x^2$</p><div data-md-source="x%20y" onmouseover="x()">d</div><template><p>t</p></template><noscript><p>n</p></noscript></body></html>',
      '<!DOCTYPE html>\n<html><head><title>M</title></head><body class="bidi-content"><p dir="auto">a <mark class="bw-extract" data-eid="e1">b <mark class="bw-cloze" data-iid="i1">c</mark></mark> $x^2$</p><div data-md-source="x%20y">d</div></body></html>',
    ],
    [
      "leading white space and a body without html",
      "  \n<p>plain</p><li>item</li><td>cell</td>",
      '<!DOCTYPE html>\n<html><head></head><body><p dir="auto">plain</p><li dir="auto">item</li>cell</body></html>',
    ],
    [
      "mXSS through svg style",
      '<!DOCTYPE html>\n<html><head></head><body><svg></p><style><a id="</style><img src=1 onerror=alert(1)>"></svg><math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math></body></html>',
      '<!DOCTYPE html>\n<html><head></head><body><svg></svg><p dir="auto"></p><img src="1">"&gt;<math><mtext><table></table></mtext></math></body></html>',
    ],
  ])("document: %s", (_name, input, expected) => {
    expect(sanitizeArticleHtml(input)).toBe(expected);
    // Stored documents are sanitised again when shown: the second pass changes nothing.
    expect(sanitizeArticleHtml(expected)).toBe(expected);
  });

  it("resolves, keeps or blocks fragment pictures per call", () => {
    const resolveImageSrc = (src: string) =>
      src === "media:a.png"
        ? { src: "asset://localhost/a.png" }
        : src === "media:b.png"
          ? { blocked: "b.png" }
          : null;
    const input = `<p><img src="media:a.png"><img src="media:b.png"><img src="https://x/c.png"></p>`;
    expect(sanitizeHtml(input, "markdown", { resolveImageSrc })).toBe(
      '<p dir="auto"><img src="asset://localhost/a.png"><img data-blocked-media-src="b.png"><img src="https://x/c.png"></p>',
    );
    // The resolver belongs to that call only.
    expect(sanitizeHtml(input, "markdown")).toBe(
      `<p dir="auto"><img><img><img src="https://x/c.png"></p>`,
    );
  });
});
