// The web view's local storage for device choices. Reading or writing never
// throws: a store that is missing or refuses reads as empty.

function store(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readDeviceValue(key: string): string {
  try {
    return store()?.getItem(key) ?? "";
  } catch {
    return "";
  }
}

export function writeDeviceValue(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // a full or disabled store keeps the old value
  }
}

export function removeDeviceValue(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // nothing to remove
  }
}
