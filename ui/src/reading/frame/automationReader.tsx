// Lets an end-to-end test open a source in the reader frame before an area
// does: the frame is mounted over the window in a root of its own. Loaded
// only when the WebDriver session asks for it.

import { createRoot, type Root } from "react-dom/client";
import { getSource } from "../../storage/repositories/sources";
import { ReaderSkeleton } from "./ReaderSkeleton";
import type { StructuralPreflight } from "./readerTypes";

export interface AutomationReaderOptions {
  initialTopicId?: string | null;
  minimalChrome?: boolean;
  inline?: boolean;
}

// Tests do not check where a destination sits among its siblings: every
// destination is accepted and a new root goes first at the top level.
const acceptingPreflight: StructuralPreflight = {
  topic: () => true,
  card: () => true,
  occlusion: () => true,
  rootTopicSortOrder: () => 0,
};

let mounted: { root: Root; host: HTMLElement } | null = null;

export function closeAutomationReader(): void {
  if (!mounted) return;
  mounted.root.unmount();
  mounted.host.remove();
  mounted = null;
}

export async function openAutomationReader(
  sourceId: string,
  options: AutomationReaderOptions = {},
): Promise<void> {
  const source = await getSource(sourceId);
  if (!source) throw new Error(`no source ${sourceId}`);
  closeAutomationReader();
  const host = document.createElement("div");
  host.id = "qv-automation-reader";
  Object.assign(host.style, { position: "fixed", inset: "0", zIndex: "50" });
  document.body.appendChild(host);
  const root = createRoot(host);
  mounted = { root, host };
  root.render(
    <ReaderSkeleton
      source={source}
      onClose={closeAutomationReader}
      structuralPreflight={acceptingPreflight}
      initialTopicId={options.initialTopicId ?? null}
      minimalChrome={options.minimalChrome ?? false}
      inline={options.inline ?? false}
    />,
  );
}
