// The reader registry: one descriptor per source type, in registration order.
// The Add area, Contents, the reader frame and the study session look readers
// up here and never switch on the source type themselves.

import type { ReaderDescriptor } from "./readerTypes";

const readerRegistry = new Map<string, ReaderDescriptor>();

/** A second registration of a type replaces the first (keeping its place). */
export function registerReader(descriptor: ReaderDescriptor): void {
  readerRegistry.set(descriptor.type, descriptor);
}

export function getReader(type: string): ReaderDescriptor | undefined {
  return readerRegistry.get(type);
}

export function listReaders(): ReaderDescriptor[] {
  return [...readerRegistry.values()];
}

/**
 * Which reader imports a file of each extension (folder import, file drops):
 * every descriptor that can import by path, walked in registration order, so
 * a later one wins an extension two of them declare.
 */
export function readersByExtension(): Map<string, ReaderDescriptor> {
  const out = new Map<string, ReaderDescriptor>();
  for (const reader of listReaders()) {
    if (!reader.fileExtensions || !reader.importPath) continue;
    for (const ext of reader.fileExtensions) out.set(ext, reader);
  }
  return out;
}
