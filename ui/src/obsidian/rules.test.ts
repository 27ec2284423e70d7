import { describe, expect, it } from "vitest";
import { findVaultForRoot } from "./autoSync";
import { newObsidianVaultConfig, type ObsidianVaultConfig, parseObsidianVaults } from "./config";
import { filterNotesByFolders, isTopicNote } from "./scope";
import {
  applyFolders,
  applyTopicTags,
  describeCardSyntax,
  pathKey,
  pickFolderSuggestion,
  rankDiscoveredVault,
  suggestFolders,
} from "./settingsRules";
import { buildObsidianUri, locatorFromSource, parseObsidianLocator } from "./uri";

const vault = (change: Partial<ObsidianVaultConfig> = {}): ObsidianVaultConfig => ({
  ...newObsidianVaultConfig("/v"),
  ...change,
});

describe("stored vault configurations", () => {
  it("cleans what it loads and drops what it cannot use", () => {
    const loaded = parseObsidianVaults(
      JSON.stringify([
        {
          id: "a",
          path: "/a",
          topicTag: "#Study, exam.",
          mode: "weird",
          paused: "yes",
          lastSyncedAt: "x",
        },
        { id: "b", name: "B" },
        {
          id: "c",
          path: "/c",
          includedFolders: "\\Area\\\\Projects/, <Bad>:|, area/projects",
          cardSyntax: {
            questionSeparator: " ;; , ::: ",
            clozePrefix: " [ [ ",
            highlightMarker: "",
          },
        },
      ]),
    );
    expect(loaded.map((v) => v.id)).toEqual(["a", "c"]);
    expect(loaded[0]).toMatchObject({
      topicTags: ["Study", "exam"],
      topicTag: "Study",
      mode: "tag",
      paused: false,
    });
    expect(loaded[0]?.lastSyncedAt).toBeUndefined();
    expect(loaded[1]?.includedFolders).toEqual(["Area/Projects", "Bad"]);
    expect(loaded[1]?.cardSyntax).toMatchObject({
      questionSeparator: ";;",
      reversedQuestionSeparator: ":::",
      clozePrefix: "[[",
      highlightMarker: "==",
    });
    for (const bad of ["", "{}", "nope", "[1,2]"]) expect(parseObsidianVaults(bad)).toEqual([]);
  });

  it("scopes notes by folders and root notes", () => {
    const paths = [
      "Projects.md",
      "Area/Projects/x.md",
      "Area/Projects/Sub/y.md",
      "Other/Projects/z.md",
      "templates/t.md",
    ];
    const entries = paths.map((relativePath) => ({ relativePath }));
    const scoped = (change: Partial<ObsidianVaultConfig>) =>
      filterNotesByFolders(vault(change), entries).map((e) => e.relativePath);
    expect(scoped({ includedFolders: ["Projects"] })).toEqual(paths.slice(1, 4));
    expect(scoped({ includedFolders: ["Area/Projects"] })).toEqual(paths.slice(1, 3));
    expect(scoped({ excludedFolders: ["Templates"] })).toEqual(paths.slice(0, 4));
    expect(scoped({ includeRootNotes: false })).toEqual(paths.slice(1));
  });

  it("takes a note as a topic by tag or nested tag", () => {
    const v = vault({ topicTags: ["study"] });
    expect(isTopicNote(v, ["Study/biology"])).toBe(true);
    expect(isTopicNote(v, ["studying"])).toBe(false);
    expect(isTopicNote(vault({ mode: "all" }), [])).toBe(true);
  });
});

describe("opening notes in Obsidian", () => {
  it("builds the link from a card locator", () => {
    const locator = parseObsidianLocator(
      JSON.stringify({
        kind: "obsidian-card",
        vaultName: "My Vault",
        relativePath: "Folder\\Note.MD",
        heading: "Part 2",
      }),
    );
    expect(locator && buildObsidianUri(locator)).toBe(
      "obsidian://open?vault=My%20Vault&file=Folder%2FNote#Part%202",
    );
    expect(
      buildObsidianUri({
        kind: "obsidian-note",
        vaultId: "",
        vaultName: "",
        relativePath: "a.md",
        block: "b1",
      }),
    ).toBe("obsidian://open?file=a#^b1");
    expect(
      parseObsidianLocator('{"kind":"pdf-page","vaultName":"v","relativePath":"a"}'),
    ).toBeNull();
    expect(parseObsidianLocator("not json")).toBeNull();
    expect(
      locatorFromSource({ type: "obsidian", meta: '{"vaultName":"V","relativePath":"n.md"}' }),
    ).toMatchObject({
      kind: "obsidian-root",
      vaultId: "",
    });
  });

  it("matches change events to vaults by path, spelling, and last name", () => {
    const a = vault({ id: "a", path: "C:\\Notes\\Vault" });
    const b = vault({ id: "b", path: "/home/u/one/Shared" });
    const c = vault({ id: "c", path: "/home/u/two/Shared" });
    const linked = vault({ id: "d", path: "/home/u/link" });
    const resolved = (p: string) => (p === "/home/u/link" ? "/data/real-vault" : undefined);
    const find = (root: string) => findVaultForRoot([a, b, c, linked], root, resolved)?.id ?? null;
    expect(find("\\\\?\\c:\\notes\\vault\\")).toBe("a");
    expect(find("/home/u/two/Shared")).toBe("c");
    expect(find("/elsewhere/Shared")).toBeNull();
    expect(find("/mnt/x/Vault")).toBe("a");
    expect(find("/data/real-vault")).toBe("d");
  });
});

describe("vault settings rules", () => {
  it("cleans typed tags and compares paths", () => {
    expect(applyTopicTags("#School, ")).toEqual(["School"]);
    expect(applyTopicTags("  ")).toEqual(["quorvale"]);
    expect(pathKey("/Home/Vault/")).toBe(pathKey("\\home\\vault"));
  });

  it("ranks discovered vaults and suggests folders", () => {
    const rank = (path: string, noteCount: number | null = null) =>
      rankDiscoveredVault({ name: "v", path, noteCount });
    expect(rank("/home/u/Documents/Obsidian Notes")).toBeLessThan(rank("/home/u/backups/old"));
    expect(rank("/a/b", 500)).toBe(-3);
    expect(
      suggestFolders(
        "Daily, pro",
        ["Projects", "Area/Projects", "Archive/prose", "Other"],
        ["Projects"],
      ),
    ).toEqual(["Archive/prose", "Area/Projects"]);
    // A pick takes the place of the typed part and is what gets applied.
    expect(
      [
        ["Templates, Arc", "Archive"],
        ["arc", "Archive"],
        ["", "Archive"],
        ["Archive, Temp, arch", "Archive"],
      ].map(([text, folder]) =>
        applyFolders(pickFolderSuggestion(text as string, folder as string)),
      ),
    ).toEqual([["Templates", "Archive"], ["Archive"], ["Archive"], ["Archive", "Temp", "arch"]]);
    expect(describeCardSyntax(vault())).toBe(
      "Cards: One-way ?, Reversed ??, {{c1::}}, ==highlight==",
    );
  });
});
