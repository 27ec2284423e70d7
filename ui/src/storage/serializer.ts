// The page's one write serialiser: multi-statement writes run one after
// another in call order. A failed job never breaks the chain; each caller
// gets its own job's result or failure unchanged. A job must not hand another
// job to runSerialized and wait for it (it would wait for itself).

export type SerialQueue = <T>(job: () => Promise<T>) => Promise<T>;

/** A queue of its own that runs its jobs one after another in call order. */
export function serialQueue(): SerialQueue {
  let chain: Promise<unknown> = Promise.resolve();
  return <T>(job: () => Promise<T>): Promise<T> => {
    const run = chain.then(job, job);
    chain = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  };
}

const writes = serialQueue();

export function runSerialized<T>(job: () => Promise<T>): Promise<T> {
  return writes(job);
}
