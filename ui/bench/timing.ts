// Wall-clock helpers shared by the page benchmarks.

import type { Transport } from "../src/platform";

/** The run's wall time in milliseconds and its value. */
export async function timed<T>(run: () => Promise<T>): Promise<[number, T]> {
  const start = performance.now();
  const value = await run();
  return [performance.now() - start, value];
}

/** The median wall time of `runs` runs of the body, in milliseconds. */
export async function medianMs(runs: number, body: () => Promise<unknown>): Promise<number> {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) samples.push((await timed(body))[0]);
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)] as number;
}

/** A transport that hands each host command's name, arguments and wall time to `record`. */
export function timedTransport(
  inner: Transport,
  record: (cmd: string, args: Record<string, unknown> | undefined, ms: number) => void,
): Transport {
  return {
    ...inner,
    async invoke(cmd, args) {
      const start = performance.now();
      try {
        return await inner.invoke(cmd, args);
      } finally {
        record(cmd, args, performance.now() - start);
      }
    },
  };
}
