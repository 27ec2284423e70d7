// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  buildClozeDraftFromSelection,
  deriveExtractTitle,
  locateSelection,
  plantClozeInHtml,
  selectionToNoteMarkdown,
} from "./clozeDrafts";
import { htmlFragmentToMarkdown } from "./htmlToMarkdown";

describe("HTML to note Markdown", () => {
  it.each([
    ["numbered lists from their start", `<ol start="3"><li>a</li><li>b</li></ol>`, "3. a\n4. b"],
    [
      "the first row with a header cell heads the table",
      "<table><tr><td>1</td></tr><tr><th>h</th></tr></table>",
      "| h |\n| --- |\n| 1 |",
    ],
    [
      "nested lists and paragraphs in items",
      "<ul><li><p>one</p><p>more</p></li><li>two<ul><li>deep</li></ul></li></ul>",
      "- one\n  more\n- two\n  - deep",
    ],
    [
      "headings, quotes and code",
      "<h2>Title</h2><blockquote><p>q1</p><p>q2</p></blockquote><pre>a\n  b\n</pre>",
      "## Title\n\n> q1\n\n> q2\n\n```\na\n  b\n```",
    ],
    [
      "emphasis, code with a backquote, escapes",
      "<p><b>bold</b> <em> it </em> <code>a`b</code> 2*3_[x]</p>",
      "**bold** *it* `` a`b `` 2\\*3\\_\\[x\\]",
    ],
    [
      "formulas as their source",
      `<p>so <span class="bw-rendered-math" data-quor-math="$x^2$"><span class="katex">x2</span></span> holds</p>`,
      "so $x^2$ holds",
    ],
    [
      "footnote references and quoted links close up",
      `<p>claim [1] and "quoted" <a href="https://e.org/">link</a></p>`,
      'claim\\[1\\] and "quoted"[link](https://e.org/)',
    ],
  ])("%s", (_name, html, markdown) => {
    expect(htmlFragmentToMarkdown(html)).toBe(markdown);
  });

  it("links to http(s) addresses, resolving relative ones against an http(s) base only", () => {
    const html = `<p><a href="/wiki/Esker">esker</a> and <a href="https://e.org/a(b)">paren</a></p>`;
    expect(htmlFragmentToMarkdown(html, "https://en.example/wiki/Ice")).toBe(
      "[esker](https://en.example/wiki/Esker) and [paren](https://e.org/a%28b%29)",
    );
    expect(htmlFragmentToMarkdown(html)).toBe("esker and [paren](https://e.org/a%28b%29)");
  });

  it("makes a selection's note from its sanitised HTML, else from its text", () => {
    expect(selectionToNoteMarkdown("t", `<p onclick="x()">A <b>b</b></p><script>1</script>`)).toBe(
      "A **b**",
    );
    expect(selectionToNoteMarkdown("  plain  ", "   ")).toBe("plain");
  });
});

describe("extract titles", () => {
  it.each([
    ["\n\n  $$x^2$$ is big\nsecond", "$x^2$ is big"],
    ["  many    spaces\there  ", "many spaces here"],
    ["a".repeat(100), "a".repeat(80)],
    ["$$ a\nb $$ after", "$a\nb$ after".split("\n")[0] as string],
  ])("%j gives %j", (text, title) => {
    expect(deriveExtractTitle(text)).toBe(title);
  });
});

describe("clozes from selections", () => {
  it("prefers measured offsets, then a lone occurrence, then the nearer one, null on a tie", () => {
    const text = "ab cd ab cd ab";
    expect(locateSelection(text, "cd", 9, 11)).toEqual({ start: 9, end: 11 });
    expect(locateSelection(text, "cd", 8, 10)).toEqual({ start: 9, end: 11 });
    expect(locateSelection("one two", "two", 0, 2)).toEqual({ start: 4, end: 7 });
    expect(locateSelection("x ab y ab z", "ab", 5, 6)).toBeNull();
    expect(locateSelection(text, "cd")).toBeNull();
  });

  it("plants the cloze in the block's Markdown, a formula counting whole", () => {
    const block = `<p>The <b>esker</b> is a ridge with <span data-quor-math="$h$">h</span> metres.</p>`;
    expect(
      buildClozeDraftFromSelection({
        text: "esker",
        blockHtml: block,
        contextStart: 4,
        contextEnd: 9,
      }),
    ).toBe("The **{{c1::esker}}** is a ridge with $h$ metres.");
    // A selection ending inside the formula takes the formula whole.
    expect(plantClozeInHtml(block, 15, 28, 2)).toBe(
      "The **esker** is a {{c2::ridge with $h$}} metres.",
    );
  });

  it("keeps a list's items and numbers and a table's rows", () => {
    expect(
      buildClozeDraftFromSelection({
        text: "beta",
        blockHtml: "<ol><li>alpha</li><li>beta</li></ol>",
        contextStart: 5,
        contextEnd: 9,
      }),
    ).toBe("1. alpha\n2. {{c1::beta}}");
    expect(
      plantClozeInHtml(
        "<table><tr><th>k</th><th>v</th></tr><tr><td>a</td><td>b</td></tr></table>",
        3,
        4,
      ),
    ).toBe("| k | v |\n| --- | --- |\n| a | {{c1::b}} |");
  });

  it("writes code with a cloze inside as its raw text", () => {
    expect(plantClozeInHtml('<pre><code class="language-js">let x = 1;</code></pre>', 4, 5)).toBe(
      "let {{c1::x}} = 1;",
    );
    expect(
      plantClozeInHtml('<p>see</p><pre><code class="language-js">let x;</code></pre>', 0, 3),
    ).toBe("{{c1::see}}\n\n```js\nlet x;\n```");
  });

  it("falls back to the context text, then to the selection alone", () => {
    expect(
      buildClozeDraftFromSelection({
        text: "two",
        contextText: "one two three",
        contextStart: 4,
        contextEnd: 7,
      }),
    ).toBe("one {{c1::two}} three");
    expect(buildClozeDraftFromSelection({ text: " x y " })).toBe("{{c1::x y}}");
    expect(buildClozeDraftFromSelection({ text: "   " })).toBeNull();
    // Equally near to both occurrences: the selection alone.
    expect(
      buildClozeDraftFromSelection({
        text: "ab",
        contextText: "x ab y ab z",
        contextStart: 5,
        contextEnd: 6,
      }),
    ).toBe("{{c1::ab}}");
    expect(
      buildClozeDraftFromSelection({
        text: "ab",
        blockHtml: "<p>x ab y ab z</p>",
        contextStart: 5,
        contextEnd: 6,
      }),
    ).toBeNull();
  });
});
