// An EPUB opened through the host's zip reader. The host opens only files
// the asset scope serves, holds only the entries asked for, and refuses
// entries that unpack beyond its caps (counted while inflating), so a
// hostile book cannot fill memory; the page reads the chapters and pictures
// in batches of bounded size.

import { failureText, invoke } from "../../platform";
import { EPUB_TEXTS, type EpubArchive } from "./epubToHtml";

interface EntryInfo {
  name: string;
  size: number;
}

/** Declared bytes asked for in one call; the host's own cap per call is larger. */
const BATCH_BYTES = 16 * 1024 * 1024;

function batches(names: string[], sizes: Map<string, number>): string[][] {
  const out: string[][] = [];
  let current: string[] = [];
  let bytes = 0;
  for (const name of names) {
    const size = sizes.get(name) ?? 0;
    if (current.length > 0 && bytes + size > BATCH_BYTES) {
      out.push(current);
      current = [];
      bytes = 0;
    }
    current.push(name);
    bytes += size;
  }
  if (current.length > 0) out.push(current);
  return out;
}

export async function openEpubArchive(path: string): Promise<EpubArchive> {
  let entries: EntryInfo[];
  try {
    entries = await invoke<EntryInfo[]>("archive_entries", { path });
  } catch (error) {
    console.warn("[reading] the EPUB could not be opened:", failureText(error));
    throw new Error(EPUB_TEXTS.unzip);
  }
  const sizes = new Map(entries.map((e) => [e.name, e.size]));
  const read = async (names: string[], as: "text" | "base64") => {
    const wanted = [...new Set(names)].filter((n) => sizes.has(n));
    const out = new Map<string, string>();
    for (const batch of batches(wanted, sizes)) {
      let answer: Record<string, string>;
      try {
        answer = await invoke<Record<string, string>>("archive_read", { path, names: batch, as });
      } catch (error) {
        throw new Error(`${EPUB_TEXTS.unzip} (${failureText(error)})`);
      }
      for (const [name, value] of Object.entries(answer)) out.set(name, value);
    }
    return out;
  };
  return {
    has: (name) => sizes.has(name),
    readText: (names) => read(names, "text"),
    readBase64: (names) => read(names, "base64"),
  };
}
