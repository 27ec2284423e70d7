// Wall-clock helpers shared by the page benchmarks.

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
