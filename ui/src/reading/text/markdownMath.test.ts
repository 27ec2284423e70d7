// @vitest-environment jsdom
import { Marked } from "marked";
import { beforeAll, describe, expect, it } from "vitest";
import { useHarness } from "../../test/harness";
import { sanitizeHtml } from "../html/sanitize";
import {
  initMediaBase,
  mediaPathFromMarkdownSrc,
  normalizeLegacyKatexExpression,
  renderHtmlMath,
  renderMarkdownMath,
  renderMathElement,
  restoreRenderedHtmlMath,
} from "./markdownMath";
import { DISPLAY_MATH, INLINE_MATH, pattern } from "./mathDelimiters";

useHarness();

function dom(html: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = html;
  return host;
}

const formulas = (html: string) =>
  Array.from(dom(html).querySelectorAll("[data-quor-math]")).map((e) =>
    e.getAttribute("data-quor-math"),
  );

describe("renderMarkdownMath: which dollar signs are math", () => {
  it.each([
    { text: "$5 and $6", math: [] },
    { text: "\\$x$ stays", math: [] },
    { text: "$$a$$", math: ["$$a$$"] },
    { text: "so $x^2$ here", math: ["$x^2$"] },
    { text: "$x$5 costs", math: [] },
    { text: "$ x$ and $x $", math: [] },
    { text: "$a\\$ b", math: [] },
    { text: "cost $$\nx+1\n$$ shown", math: ["$$\nx+1\n$$"] },
    { text: "$a$ and $b$", math: ["$a$", "$b$"] },
    { text: "$x\ny$", math: [] },
  ])("$text", ({ text, math }) => {
    expect(formulas(renderMarkdownMath(text))).toEqual(math);
  });

  it("renders display math in display mode and inline math inline", () => {
    const root = dom(renderMarkdownMath("$$a$$ and $b$"));
    const [display, inline] = Array.from(root.querySelectorAll(".bw-rendered-math"));
    expect(display?.querySelector(".katex-display")).not.toBeNull();
    expect(inline?.querySelector(".katex-display")).toBeNull();
    expect(inline?.querySelector(".katex")).not.toBeNull();
  });

  it("leaves Markdown syntax inside a formula to TeX", () => {
    const root = dom(renderMarkdownMath("*em* $a_1 * b_2 * c$"));
    expect(root.querySelector("em")?.textContent).toBe("em");
    expect(formulas(root.innerHTML)).toEqual(["$a_1 * b_2 * c$"]);
  });

  it("keeps the written source only when the legacy repair changed the formula", () => {
    const plain = dom(renderMarkdownMath("$\\frac{a}{b}$")).querySelector(".bw-rendered-math");
    expect(plain?.hasAttribute("data-md-source")).toBe(false);
    const legacy = dom(renderMarkdownMath("$\\\\frac\\{a\\}\\{b\\}$")).querySelector(
      ".bw-rendered-math",
    );
    expect(legacy?.getAttribute("data-quor-math")).toBe("$\\frac{a}{b}$");
    expect(decodeURIComponent(legacy?.getAttribute("data-md-source") ?? "")).toBe(
      "$\\\\frac\\{a\\}\\{b\\}$",
    );
  });

  it("drops \\require and shows a broken formula as text instead of failing", () => {
    const html = renderMarkdownMath("$\\require{cancel}x$ and $\\frac{a$");
    expect(formulas(html)).toEqual(["$x$", "$\\frac{a$"]);
    expect(dom(html).querySelector(".katex-error")).not.toBeNull();
  });

  it("answers an empty text for a blank one, and Markdown without math as HTML", () => {
    expect(renderMarkdownMath("  \n ")).toBe("");
    const root = dom(
      renderMarkdownMath("# T\nline one\nline two\n\n| a | b |\n|---|---|\n| 1 | 2 |"),
    );
    expect(root.querySelector("h1")?.getAttribute("dir")).toBe("auto");
    expect(root.querySelectorAll("br").length).toBe(1);
    expect(root.querySelector("td")?.textContent).toBe("1");
  });
});

/** The same text rendered the plain way: formulas in place, everything sanitised at once. */
function sanitisedWhole(markdown: string): string {
  const math: string[] = [];
  const cut = (delimiter: "$" | "$$") => (_m: string, tex: string) => {
    math.push(renderMathElement(tex, delimiter));
    return `\u0000${math.length - 1}\u0000`;
  };
  const text = markdown
    .replace(pattern(DISPLAY_MATH), cut("$$"))
    .replace(pattern(INLINE_MATH), cut("$"));
  const html = new Marked({ gfm: true, breaks: true, async: false }).parse(text) as string;
  // biome-ignore lint/suspicious/noControlCharactersInRegex: the cut-out marks above
  const mark = /\u0000(\d+)\u0000/g;
  return sanitizeHtml(
    html.replace(mark, (_m, n) => math[Number(n)] ?? ""),
    "markdown",
  );
}

describe("renderMarkdownMath: formulas put in after sanitising", () => {
  it.each([
    ["inline and display", "so $x^2$ and\n\n$$\\sum_{k=1}^n k$$\n\nend"],
    ["quotes around a formula", "say \"$a$\" and '$b$' &quot;$c$&quot;"],
    ["code spans and blocks", "`$x$` and ``a $y$ b``\n\n```\n$z$\n```\n\n    $w$"],
    ["HTML in Markdown", '<div class="box">$x$</div>\n\n<b>$a$</b> <i title="t">$b$</i>'],
    ["clozes", "{{c1::$x$}} and {{c2::a::$h$}} {{c3::$\\frac{1}{2}$::hint}}"],
    ["images and links", "![pic](https://e.org/a.png) [$x$ link](https://e.org) $y$"],
    [
      "headings, lists, quotes, tables",
      "# $x$\n\nT $t$\n---\n\n- $a$\n  - $b$\n\n> $q$\n\n| $c$ | d |\n|---|---|\n| 1 | $e$ |",
    ],
    ["a broken and a legacy formula", "$\\frac{a$ and $\\\\frac\\{1\\}\\{2\\}$"],
    ["Markdown syntax inside formulas", "*em* $a_1 * b_2 * c$ and $[x](y)$ and $<b>$"],
  ])("%s", (_name, markdown) => {
    // Compared as parsed: KaTeX writes some characters as entities that the serialiser does not.
    expect(dom(renderMarkdownMath(markdown)).innerHTML).toBe(sanitisedWhole(markdown));
  });

  it("leaves a formula written inside an attribute unfilled and the tag whole", () => {
    const root = dom(
      renderMarkdownMath('<img alt="$x$" src="https://e.org/a.png"> ![$y$](https://e.org/b.png)'),
    );
    const [written, made] = Array.from(root.querySelectorAll("img"));
    expect(written?.getAttribute("src")).toBe("https://e.org/a.png");
    expect(made?.getAttribute("src")).toBe("https://e.org/b.png");
    for (const img of [written, made]) expect(img?.getAttribute("alt")).not.toMatch(/[<>]|katex/);
    expect(root.querySelectorAll(".bw-rendered-math").length).toBe(0);
  });
});

describe("normalizeLegacyKatexExpression", () => {
  it.each([
    { tex: "\\frac{a}{b}", out: "\\frac{a}{b}" },
    { tex: "\\\\frac\\{1\\}\\{2\\}", out: "\\frac{1}{2}" },
    { tex: "x\\_1 + \\\\alpha", out: "x\\_1 + \\\\alpha" },
    { tex: "\\\\sum\\_{i} x", out: "\\sum_{i} x" },
    {
      tex: "\\begin{pmatrix} a & b \\ c & d \\end{pmatrix}",
      out: "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}",
    },
    {
      tex: "\\begin{cases} a & b \\\\ c & d \\end{cases}",
      out: "\\begin{cases} a & b \\\\ c & d \\end{cases}",
    },
    {
      tex: "\\begin{matrix} \\alpha & \\, b \\ c & d \\end{matrix}",
      out: "\\begin{matrix} \\alpha & \\, b \\\\ c & d \\end{matrix}",
    },
  ])("$tex", ({ tex, out }) => {
    expect(normalizeLegacyKatexExpression(tex)).toBe(out);
  });
});

describe("media images", () => {
  it.each([
    { src: "media:images/a.png", path: "images/a.png" },
    { src: "images\\sub\\a.png", path: "images/sub/a.png" },
    { src: "media:../x.png", path: null },
    { src: "media:images/./a.png", path: null },
    { src: "media:images//a.png", path: null },
    { src: "media:/etc/passwd", path: null },
    { src: "media:C:\\x.png", path: null },
    { src: "media:a\0b", path: null },
    { src: "media:", path: null },
  ])("mediaPathFromMarkdownSrc($src)", ({ src, path }) => {
    expect(mediaPathFromMarkdownSrc(src)).toBe(path);
  });

  beforeAll(async () => {
    expect(await initMediaBase()).toBe(true);
  });

  it("resolves a safe media image to the media folder and blocks an unsafe one", () => {
    const root = dom(renderMarkdownMath("![a](media:images/a.png)\n\n![b](media:../x.png)"));
    const [good, bad] = Array.from(root.querySelectorAll("img"));
    const src = good?.getAttribute("src") ?? "";
    expect(src.startsWith("asset://localhost/")).toBe(true);
    expect(decodeURIComponent(src)).toMatch(/\/media\/images\/a\.png$/);
    expect(bad?.hasAttribute("src")).toBe(false);
    expect(bad?.getAttribute("data-blocked-media-src")).toBe("unsafe-media");
  });

  it("blocks a traversal hidden behind percent escapes", () => {
    const img = dom(renderMarkdownMath("![](media:images/%2e%2e/%2e%2e/x.png)")).querySelector(
      "img",
    );
    expect(img?.getAttribute("data-blocked-media-src")).toBe("unsafe-media");
  });
});

describe("formulas in HTML", () => {
  it("renders text formulas, leaving code, scripts and rendered math alone, and gives them back", () => {
    const html =
      '<p>Area $\\pi r^2$ &lt;b&gt; and $$x$$</p><pre>$a$</pre><code>$b$</code><p data-md-source="%24y%24">see $y$</p>';
    const out = renderHtmlMath(html);
    const host = document.createElement("div");
    host.innerHTML = out;
    expect(
      Array.from(host.querySelectorAll("[data-quor-math]")).map((m) =>
        m.getAttribute("data-quor-math"),
      ),
    ).toEqual(["$\\pi r^2$", "$$x$$", "$y$"]);
    expect(host.querySelector("p")?.textContent).toContain("<b>");
    expect(host.querySelector("pre")?.textContent).toBe("$a$");
    expect(host.querySelector("code")?.textContent).toBe("$b$");
    expect(host.querySelectorAll("[data-md-source]")[1]?.getAttribute("data-md-source")).toBe(
      "%24y%24",
    );
    expect(renderHtmlMath(out)).toBe(out);
    expect(restoreRenderedHtmlMath(out)).toBe(
      '<p>Area $\\pi r^2$ &lt;b&gt; and $$x$$</p><pre>$a$</pre><code>$b$</code><p data-md-source="%24y%24">see $y$</p>',
    );
    const doc = renderHtmlMath("<!DOCTYPE html><html><head></head><body><p>$z$</p></body></html>");
    expect(doc.startsWith("<!DOCTYPE html>\n<html>")).toBe(true);
    expect(renderHtmlMath("<p>$5 and $6</p>")).toBe("<p>$5 and $6</p>");
  });
});
