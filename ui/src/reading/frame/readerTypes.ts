// The contracts between the reader registry, the reader frame and the readers:
// one descriptor per source type, the props every reader receives, and the
// destination checks a reader passes before it writes.

import type { ComponentType } from "react";
import type { SourceRow } from "../../storage/repositories/sources";
import type { TopicTreeRow } from "../../storage/repositories/topics";

/** A topic as the frame holds it: tree rows, or full rows read one by one. */
export type ReaderTopic = TopicTreeRow;

/**
 * Destination checks (the Contents area and the study session each give
 * one). A false or null answer means the user has already been told why and
 * nothing may be written; a thrown error counts as false.
 */
export interface StructuralPreflight {
  topic: (parentId: string | null) => boolean | Promise<boolean>;
  card: (parentId: string | null) => boolean | Promise<boolean>;
  occlusion: () => boolean | Promise<boolean>;
  /** The `sort_order` of a new root topic, or null when none can be placed. */
  rootTopicSortOrder: () => number | null | Promise<number | null>;
}

/** A card's place inside the source: its id (marks carry it) and its locator. */
export interface CardPlace {
  id: string;
  locator: string | null;
}

export interface NavTarget {
  extract: ReaderTopic;
  nonce: number;
  /** When set, the jump goes to this card's place inside the extract (or the root). */
  card?: CardPlace | null;
}

export interface ReaderChrome {
  closeLabel: string;
  onClose: () => void;
  panelVisible: boolean;
  sourceTitle: string;
  sourceType: string;
  togglePanel: () => void;
}

export interface LinkedPageTarget {
  url: string;
  text: string;
  nonce: number;
}

export interface ReaderProps {
  source: SourceRow;
  extracts: ReaderTopic[];
  structuralPreflight: StructuralPreflight;
  reloadExtracts: (topic?: ReaderTopic) => Promise<void>;
  refreshExtractWindow: (locator: string | null, anchor?: ReaderTopic) => Promise<void>;
  navTarget: NavTarget | null;
  rootTopic: ReaderTopic | null;
  /**
   * The frame has named the opening place (`rootTopic`, `navTarget`), or
   * found that there is none: a reader that lays out differently at the top
   * and further down waits for it.
   */
  placeKnown: boolean;
  extractParentId: string | null;
  selectExtract: (topic: ReaderTopic) => void;
  onTopicUpdated: (patch: Partial<ReaderTopic> & { id: string }) => void;
  deletedExtractIds: string[];
  deletedClozeIds: string[];
  reviewMode: boolean;
  autoPersistRootPosition: boolean;
  readerChrome?: ReaderChrome;
  linkedPageTarget: LinkedPageTarget | null;
}

export interface ImportedSource {
  source: SourceRow;
}

export interface ReaderDescriptor {
  type: string;
  label: string;
  /** False until the medium's reader component exists; the frame then shows its stub. */
  implemented: boolean;
  /** Lower-case extensions this reader imports. */
  fileExtensions?: readonly string[];
  /** Opens the single-file dialog and imports the chosen file; null when cancelled. */
  import?: () => Promise<ImportedSource | null>;
  /** Imports one file given by its absolute path. */
  importPath?: (absolutePath: string) => Promise<ImportedSource>;
  /** The locator of the source's root topic; null when it cannot have one yet. Never throws. */
  rootLocator: (source: SourceRow) => string | null;
  /** The component (loaded on demand) that shows the source. */
  render?: (args: { source: SourceRow }) => ComponentType<ReaderProps>;
}
