import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  DEFAULT_READER_STYLE,
  loadReaderStyle,
  READER_STYLE_CHANGED_EVENT,
  READER_STYLE_KEY,
  readerStyleCss,
  saveReaderStyle,
} from "./readerStyle";

/** A Storage over a map, standing in for the web view's local storage. */
function memoryStorage(initial: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(initial));
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, String(v)),
  };
}

const stored = (value: unknown) => memoryStorage({ [READER_STYLE_KEY]: JSON.stringify(value) });

describe("reader style", () => {
  it.each([
    {
      name: "an old record's dark theme becomes the app theme; sizes are clamped",
      value: { fontSize: 40, theme: "dark", version: 1 },
      expected: { ...DEFAULT_READER_STYLE, fontSize: 30, theme: "app" },
    },
    {
      name: "a version 2 record keeps dark",
      value: { version: 2, fontSize: 10, lineHeight: 3, readWidth: "wide", theme: "dark" },
      expected: { version: 2, fontSize: 14, lineHeight: 2.2, readWidth: "wide", theme: "dark" },
    },
    {
      name: "unknown values take the defaults",
      value: { version: 2, fontSize: "20", lineHeight: null, readWidth: "huge", theme: "neon" },
      expected: DEFAULT_READER_STYLE,
    },
    { name: "an array is no record", value: [1], expected: DEFAULT_READER_STYLE },
  ])("$name", ({ value, expected }) => {
    expect(loadReaderStyle(stored(value))).toEqual(expected);
  });

  it("loads the defaults from unreadable or missing storage", () => {
    expect(loadReaderStyle(memoryStorage({ [READER_STYLE_KEY]: "{" }))).toEqual(
      DEFAULT_READER_STYLE,
    );
    expect(loadReaderStyle(null)).toEqual(DEFAULT_READER_STYLE);
  });

  describe("saving", () => {
    let events = 0;
    const count = () => {
      events += 1;
    };
    beforeEach(() => {
      events = 0;
      Object.assign(globalThis, { window: new EventTarget() });
      window.addEventListener(READER_STYLE_CHANGED_EVENT, count);
    });
    afterEach(() => {
      Reflect.deleteProperty(globalThis, "window");
    });

    it("announces a change only when the stored record differs", () => {
      const storage = memoryStorage();
      saveReaderStyle({ ...DEFAULT_READER_STYLE, fontSize: 20 }, storage);
      saveReaderStyle({ ...DEFAULT_READER_STYLE, fontSize: 20 }, storage);
      expect(events).toBe(1);
      expect(JSON.parse(storage.getItem(READER_STYLE_KEY) ?? "")).toEqual({
        ...DEFAULT_READER_STYLE,
        fontSize: 20,
      });
      saveReaderStyle({ ...DEFAULT_READER_STYLE, fontSize: 20, theme: "sepia" }, storage);
      expect(events).toBe(2);
    });

    it("ignores a storage that refuses writes", () => {
      const storage = memoryStorage();
      storage.setItem = () => {
        throw new Error("quota");
      };
      expect(() => saveReaderStyle(DEFAULT_READER_STYLE, storage)).not.toThrow();
      expect(events).toBe(0);
    });
  });

  it("marks every rule of the injected sheet important and pads by the reading width", () => {
    const css = readerStyleCss({ ...DEFAULT_READER_STYLE, theme: "sepia", fontSize: 20 });
    const declarations = css.match(/[a-z-]+: [^;{}]+/g) ?? [];
    expect(declarations.length).toBeGreaterThan(10);
    for (const d of declarations) expect(d).toMatch(/!important$/);
    expect(css).toContain("padding: 30px max(1.5rem, calc((100% - 760px) / 2)) 60px");
    expect(css).toContain("background: #f4ecd8");
    expect(readerStyleCss({ ...DEFAULT_READER_STYLE, readWidth: "full" })).toContain(
      "padding: 27px 1.5rem 54px 1.5rem",
    );
  });
});
