// Calls made side by side (files imported at once) that cost a round trip to
// the collection each: they are answered in groups instead. The first call
// runs at once; calls that arrive while a group runs wait and go as the next
// group, one group at a time, so each sees what the group before it wrote.

/**
 * A function answering one item through `run`, which answers a whole group
 * in the same order. When `run` fails, every call of that group fails.
 */
export function groupedCalls<T, R>(run: (group: T[]) => Promise<R[]>): (item: T) => Promise<R> {
  let waiting: Array<{ item: T; resolve: (r: R) => void; reject: (e: unknown) => void }> = [];
  let running = false;
  const drain = async () => {
    running = true;
    while (waiting.length > 0) {
      const group = waiting;
      waiting = [];
      try {
        const answers = await run(group.map((g) => g.item));
        for (const [i, g] of group.entries()) g.resolve(answers[i] as R);
      } catch (error) {
        for (const g of group) g.reject(error);
      }
    }
    running = false;
  };
  return (item) =>
    new Promise<R>((resolve, reject) => {
      waiting.push({ item, resolve, reject });
      if (!running) void drain();
    });
}
