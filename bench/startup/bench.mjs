// Start to a painted launcher for a signed-in member, two builds of the program in turns (see run).
// One member signs up once; each start after that is a new process that finds the member's
// session, and ends when the launcher's toolbar and account menu are in the page and a frame has
// been drawn with them. Both builds use the one data folder, so each start finds the same state.
import { randomBytes } from 'node:crypto';
import { basename, dirname } from 'node:path';
import { call, expectLauncher, expectWelcome, Session, signUpNewMember, sleep, startDriver } from '../../tests/e2e/support.mjs';
import { fmt, median, ROUNDS } from '../support/pairs.ts';

const binaries = (process.env.ZORVA_BENCH_BINARIES ?? '').split(':');
const driver = await startDriver();

async function open(binary) {
  const value = await call('POST', `${driver}/session`, {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
  });
  return new Session(driver, value.sessionId);
}

// The page's own clock (from the start of its navigation) once the launcher is drawn, else 0.
const LAUNCHER_DRAWN = `
  const done = arguments[arguments.length - 1];
  if (!document.querySelector('[role="toolbar"][aria-label="Dashboard"]') || !document.querySelector('button.launcher-avatar')) return done(0);
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())));`;

async function start(binary) {
  const begun = performance.now();
  const session = await open(binary);
  try {
    for (;;) {
      const page = await call('POST', `${session.at}/execute/async`, { script: LAUNCHER_DRAWN, args: [] });
      if (page) return { total: performance.now() - begun, page };
      if (performance.now() - begun > 120_000) throw new Error(`${binary}: no launcher within 120 s`);
      await sleep(5);
    }
  } finally {
    await session.close().catch(() => {});
  }
}

const signUp = await open(binaries[0]);
const username = `bench_${randomBytes(4).toString('hex')}`;
await expectWelcome(signUp);
await signUpNewMember(signUp, username, `pw-${randomBytes(8).toString('hex')}`);
await expectLauncher(signUp, username);
await signUp.close().catch(() => {});

for (const binary of binaries) await start(binary);
const totals = [[], []];
const pages = [[], []];
const ratios = [];
for (let round = 0; round < ROUNDS; round += 1) {
  const pair = [0, 0];
  // Which build goes first alternates, so that a drift of the machine's load reaches both alike.
  for (const side of round % 2 === 0 ? [0, 1] : [1, 0]) {
    const { total, page } = await start(binaries[side]);
    totals[side].push(total);
    pages[side].push(page);
    pair[side] = total;
  }
  ratios.push(pair[1] / pair[0]);
}

const spread = (values) => `${fmt(Math.min(...values))}–${fmt(Math.max(...values))}`;
const name = (binary) => `${basename(dirname(binary))}/${basename(binary)}`;
console.log(`| build | start to painted launcher (median, spread) | of it in the page (median, spread) |`);
console.log(`|---|---|---|`);
for (const side of [0, 1]) {
  console.log(`| ${name(binaries[side])} | ${fmt(median(totals[side]))} ms (${spread(totals[side])}) | ${fmt(median(pages[side]))} ms (${spread(pages[side])}) |`);
}
console.log(`median of the ${ROUNDS} pair ratios (B / A): ${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)})`);
process.exit(0);
