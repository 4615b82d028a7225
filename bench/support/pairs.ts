// Two sides of a page benchmark measured round by round in turn, after one warm-up each, so that the
// machine's load swings reach both alike; the ratio is the median of the pair-by-pair ratios.
export interface Timing {
  median: number;
  best: number;
}

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export async function measurePair(
  ours: () => Promise<unknown>,
  bare: () => Promise<unknown>,
  rounds: number,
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
