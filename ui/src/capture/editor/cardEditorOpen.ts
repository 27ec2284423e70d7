// Whether a card editor is open: the Add area and the Contents tree ignore
// file drops while one is.

const COUNT_ATTRIBUTE = "cardEditorOpenCount";
const OPEN_ATTRIBUTE = "data-card-editor-open";

type CountedWindow = Window & { __quorvaleCardEditorOpenCount?: number };

function setCount(n: number): void {
  const w = window as CountedWindow;
  w.__quorvaleCardEditorOpenCount = n;
  if (n > 0) {
    document.body.dataset[COUNT_ATTRIBUTE] = String(n);
    document.body.setAttribute(OPEN_ATTRIBUTE, "true");
    document.documentElement.setAttribute(OPEN_ATTRIBUTE, "true");
  } else {
    delete document.body.dataset[COUNT_ATTRIBUTE];
    document.body.removeAttribute(OPEN_ATTRIBUTE);
    document.documentElement.removeAttribute(OPEN_ATTRIBUTE);
  }
}

/** Marks one more editor open; the answer marks it closed again (never below 0). */
export function markCardEditorOpen(): () => void {
  const w = window as CountedWindow;
  setCount((w.__quorvaleCardEditorOpenCount ?? 0) + 1);
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    setCount(Math.max(0, (w.__quorvaleCardEditorOpenCount ?? 0) - 1));
  };
}

export function isCardEditorOpen(): boolean {
  const w = window as CountedWindow;
  return (
    document.body.getAttribute(OPEN_ATTRIBUTE) === "true" ||
    document.documentElement.getAttribute(OPEN_ATTRIBUTE) === "true" ||
    (w.__quorvaleCardEditorOpenCount ?? 0) > 0 ||
    document.querySelector(".card-editor-modal") !== null
  );
}
