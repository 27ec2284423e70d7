import {
  deckNameDraft,
  decksTexts,
  deleteDeckQuestion,
  MIX_TONES,
  shareText,
  targetMix,
  wholeNumberDraft,
} from "./decksView";

const deck = (id: string, weight: number, name = id) => ({ id, name, weight });

describe("target mix", () => {
  it.each([
    {
      title: "weights 2 and 1 share 67% and 33%",
      decks: [deck("a", 2), deck("b", 1)],
      percents: { a: "67%", b: "33%" },
    },
    {
      title: "a deck of weight 0 is muted and takes no share",
      decks: [deck("a", 3), deck("m", 0), deck("b", 1)],
      percents: { a: "75%", m: "muted", b: "25%" },
    },
    {
      title: "fractional weights share by their ratio",
      decks: [deck("a", 0.5), deck("b", 1.5)],
      percents: { a: "25%", b: "75%" },
    },
    {
      title: "a weight that is not a number counts as muted",
      decks: [deck("a", Number.NaN), deck("b", 4)],
      percents: { a: "muted", b: "100%" },
    },
  ])("$title", ({ decks, percents }) => {
    const mix = targetMix(decks);
    expect(mix.allMuted).toBe(false);
    expect(Object.fromEntries(decks.map((d) => [d.id, shareText(d.id, mix)]))).toEqual(percents);
    // The bar's segments fill it exactly, whatever the legend rounds to.
    expect(mix.shares.reduce((sum, s) => sum + s.exact, 0)).toBeCloseTo(100, 9);
  });

  it("reports every deck muted when no weight is above 0, and for no decks at all", () => {
    for (const decks of [[deck("a", 0), deck("b", 0)], []]) {
      expect(targetMix(decks)).toEqual({ shares: [], allMuted: true });
    }
    expect(shareText("a", targetMix([deck("a", 0)]))).toBe(decksTexts.muted);
  });

  it("labels blank names Untitled and gives legend and bar the same tone per deck", () => {
    const decks = Array.from({ length: MIX_TONES + 2 }, (_, i) =>
      deck(`d${i}`, 1, i ? `D${i}` : " "),
    );
    const mix = targetMix([deck("muted", 0), ...decks]);
    expect(mix.shares[0]?.label).toBe("Untitled");
    expect(mix.shares.map((s) => s.tone)).toEqual([0, 1, 2, 3, 4, 5, 0, 1]);
  });
});

describe("table drafts", () => {
  it.each([
    ["3", 1, 3],
    [" 12 ", 1, 12],
    ["3.7", 1, 3],
    ["-2", 1, 0],
    ["1e2", 1, 100],
    ["0", 1, 0],
    ["1", 1, null],
    ["-0.4", 0, null],
    ["", 1, null],
    ["  ", 1, null],
    ["abc", 1, null],
    ["Infinity", 1, null],
  ])("whole number draft %j over stored %d stores %j", (draft, stored, expected) => {
    expect(wholeNumberDraft(draft, stored)).toBe(expected);
  });

  it.each([
    ["  Biology ", "Bio", "Biology"],
    ["Bio", "Bio", null],
    [" Bio  ", "Bio", null],
    ["   ", "Bio", null],
    ["", "Bio", null],
  ])("name draft %j over stored %j stores %j", (draft, stored, expected) => {
    expect(deckNameDraft(draft, stored)).toBe(expected);
  });
});

describe("texts", () => {
  it("asks before deleting with the deck's name in curly quotes", () => {
    expect(deleteDeckQuestion("Greek")).toBe("Delete “Greek”? Its cards move to the default deck.");
    expect(deleteDeckQuestion("")).toBe("Delete “Untitled”? Its cards move to the default deck.");
  });
});
