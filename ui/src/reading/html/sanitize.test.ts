// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderMarkdownMath } from "../markdownMath";
import { sanitizeHtml } from "./sanitize";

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
