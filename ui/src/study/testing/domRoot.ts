// A React root on a fresh element of the test document for each test,
// unmounted and removed after it (for jsdom tests of views).

import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

export interface DomRoot {
  root: Root;
  host: HTMLElement;
}

export function useDomRoot(): DomRoot {
  const current = {} as DomRoot;
  beforeEach(() => {
    current.host = document.createElement("div");
    document.body.append(current.host);
    current.root = createRoot(current.host);
  });
  afterEach(() => {
    act(() => current.root.unmount());
    current.host.remove();
  });
  return current;
}
