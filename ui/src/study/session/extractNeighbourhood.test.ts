import { describe, expect, it } from "vitest";
import { NeighbourhoodCache, neighbourhoodKey } from "./extractNeighbourhood";

describe("the neighbourhood of a topic", () => {
  it.each([
    { a: '{"file":"v.mp4","start":0,"end":30}', b: '{"file":"v.mp4","start":599}', same: true },
    { a: '{"file":"v.mp4","start":599}', b: '{"file":"v.mp4","start":600}', same: false },
    { a: '{"kind":"pdf-region","page":5}', b: '{"kind":"pdf-region","page":9}', same: true },
    { a: '{"kind":"pdf-region","page":9}', b: '{"kind":"pdf-region","page":10}', same: false },
    { a: '{"kind":"article-extract","order":3}', b: '{"order":99}', same: true },
    { a: '{"order":99}', b: '{"order":100}', same: false },
    { a: null, b: '{"kind":"image-root"}', same: true },
  ])("$a and $b share one: $same", ({ a, b, same }) => {
    expect(neighbourhoodKey(a) === neighbourhoodKey(b)).toBe(same);
  });
});

describe("the neighbourhood cache", () => {
  function counting() {
    const asked: string[] = [];
    const loader = async (sourceId: string, locator: string | null) => {
      asked.push(`${sourceId}:${locator}`);
      return [`${sourceId}:${locator}`];
    };
    return { asked, loader };
  }

  it("loads a neighbourhood once per source", async () => {
    const cache = new NeighbourhoodCache<string>();
    const { asked, loader } = counting();
    const first = await cache.load("s1", '{"page":1}', loader);
    expect(await cache.load("s1", '{"page":3}', loader)).toEqual(first);
    await cache.load("s2", '{"page":1}', loader);
    await cache.load("s1", '{"page":7}', loader);
    expect(asked).toEqual(['s1:{"page":1}', 's2:{"page":1}', 's1:{"page":7}']);
  });

  it("loads again after the source's extracts changed, other sources kept", async () => {
    const cache = new NeighbourhoodCache<string>();
    const { asked, loader } = counting();
    await cache.load("s1", null, loader);
    await cache.load("s2", null, loader);
    cache.forgetSource("s1");
    await cache.load("s1", null, loader);
    await cache.load("s2", null, loader);
    expect(asked).toEqual(["s1:null", "s2:null", "s1:null"]);
  });

  it("keeps no failed load", async () => {
    const cache = new NeighbourhoodCache<string>();
    let fail = true;
    const loader = async () => {
      if (fail) throw new Error("disk I/O error");
      return ["row"];
    };
    await expect(cache.load("s1", null, loader)).rejects.toThrow("disk I/O error");
    fail = false;
    expect(await cache.load("s1", null, loader)).toEqual(["row"]);
  });
});
