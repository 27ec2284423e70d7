// Which collection file the page opens: the release smoke-test database when
// one was configured before storage opened, else the normal collection.

export const COLLECTION_DB_NAME = "collection.db";

const SMOKE_DB_PATTERN = /^collection-release-smoke-[A-Za-z0-9_-]+\.db$/;

let smokeDbName: string | null = null;
let handleExists = (): boolean => false;

/** Lets the connection module tell whether a collection handle exists yet. */
export function setCollectionHandleProbe(probe: () => boolean): void {
  handleExists = probe;
}

export function configureReleaseSmokeDb(name: string): void {
  if (!SMOKE_DB_PATTERN.test(name)) throw new Error(`unsafe release-smoke DB name: ${name}`);
  if (handleExists()) throw new Error("release-smoke DB must be configured before storage opens");
  smokeDbName = name;
}

export function collectionDbName(): string {
  return smokeDbName ?? COLLECTION_DB_NAME;
}
