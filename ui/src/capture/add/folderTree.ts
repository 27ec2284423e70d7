// The in-memory tree of a chosen folder, built from the flat file list of
// walk_dir: each file is placed by its path relative to the folder, folders
// and files sorted by name, so the topics come out in the order the learner
// sees in a file manager.

import { fileNameOf } from "../../reading/frame/sourcePaths";

export interface FolderNode {
  dirName: string;
  /** Path below the chosen folder, "/"-separated; "" for the folder itself. */
  relPath: string;
  children: FolderNode[];
  /** Absolute paths of the files directly in this folder. */
  files: string[];
}

const slashes = (path: string) => path.replace(/\\/g, "/");
const trimTrailingSlashes = (path: string) => path.replace(/\/+$/, "");

const byName = new Intl.Collator();

function sortTree(node: FolderNode): void {
  node.children.sort((a, b) => byName.compare(a.dirName, b.dirName));
  node.files.sort((a, b) => byName.compare(fileNameOf(a), fileNameOf(b)));
  for (const child of node.children) sortTree(child);
}

export function buildFolderTree(folder: string, files: readonly string[]): FolderNode {
  const base = trimTrailingSlashes(slashes(folder));
  const root: FolderNode = {
    dirName: fileNameOf(trimTrailingSlashes(folder)),
    relPath: "",
    children: [],
    files: [],
  };
  for (const file of files) {
    const normal = slashes(file);
    const relative = normal.startsWith(`${base}/`) ? normal.slice(base.length + 1) : normal;
    const segments = trimTrailingSlashes(relative).split("/").filter(Boolean);
    segments.pop();
    let node = root;
    for (const segment of segments) {
      let child = node.children.find((c) => c.dirName === segment);
      if (!child) {
        const relPath = node.relPath ? `${node.relPath}/${segment}` : segment;
        child = { dirName: segment, relPath, children: [], files: [] };
        node.children.push(child);
      }
      node = child;
    }
    node.files.push(file);
  }
  sortTree(root);
  return root;
}

/** Every file of the tree in import order: sub-folders first, then the folder's own files. */
export function filesInImportOrder(node: FolderNode): string[] {
  return [...node.children.flatMap(filesInImportOrder), ...node.files];
}
