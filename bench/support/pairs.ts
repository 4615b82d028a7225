// Timing for the page benchmarks. Each case runs ZORVA_BENCH_ROUNDS rounds (7) after one warm-up.
// Two sides measured as a pair take turns round by round, so that the machine's load swings reach
// both alike; their ratio is the median of the pair-by-pair ratios.
export const ROUNDS = Number(process.env.ZORVA_BENCH_ROUNDS ?? 7);

export interface Timing {
  median: number;
  best: number;
}

/** Milliseconds as the tables print them. */
export const fmt = (ms: number) => (ms < 10 ? ms.toFixed(2) : ms.toFixed(1));

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Median and best of the rounds, in milliseconds, after one warm-up run. */
export async function measure(run: () => Promise<unknown> | unknown, rounds = ROUNDS): Promise<Timing> {
  await run();
  const times: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  return { median: median(times), best: Math.min(...times) };
}

export async function measurePair(
  ours: () => Promise<unknown>,
  bare: () => Promise<unknown>,
  rounds = ROUNDS,
): Promise<{ ours: Timing; bare: Timing; ratio: number }> {
  await ours();
  await bare();
  const times: [number[], number[]] = [[], []];
  const ratios: number[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const pair = [0, 0];
    for (const [side, run] of [ours, bare].entries()) {
      const start = performance.now();
      await run();
      pair[side] = performance.now() - start;
      times[side].push(pair[side]);
    }
    ratios.push(pair[0] / pair[1]);
  }
  const timing = (values: number[]): Timing => ({ median: median(values), best: Math.min(...values) });
  return { ours: timing(times[0]), bare: timing(times[1]), ratio: median(ratios) };
}
