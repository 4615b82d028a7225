// The hosted document list at 5,000 and 50,000 documents of one member (ZORVA_BENCH_LISTING_SIZES):
// `listDocuments` as the workspace store calls it (pages after the last id seen, the newest-first
// order, the entries), against the same rows read page by page by offset with plain selects, the
// way the list was read before. Both round by round in turn (ZORVA_BENCH_ROUNDS, 7). The figure
// that matters is the page's cost per document at the larger size against the smaller.
// Run by `bench/documents/run listing`, on a fresh stand-in.
import { addBenchDocuments, documentsByOffset, installPageGlobals, signUpBenchMember } from '../support/hostedDocuments';
import { fmt, measurePair } from '../support/pairs';

installPageGlobals();
const { buildSettings } = await import('../../frontend/src/backend/buildSettings');
const { supabase, resetSupabaseClient } = await import('../../frontend/src/backend/supabaseClient');
const { hostedDocuments, LIST_PAGE } = await import('../../frontend/src/workspace/hostedDocuments');

const backend = process.env.ZORVA_BACKEND_URL ?? '';
const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
if (!backend || !anonKey) throw new Error('run through bench/documents/run listing (needs the stand-in)');
const emailDomain = process.env.ZORVA_AUTH_EMAIL_DOMAIN || 'zorva.invalid';
Object.assign(buildSettings, { SUPABASE_URL: backend, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain });
resetSupabaseClient();

const SIZES = (process.env.ZORVA_BENCH_LISTING_SIZES ?? '5000,50000').split(',').map(Number);
const PRODUCT = 'bench-app';
const member = await signUpBenchMember(supabase, emailDomain);
let held = 0;
const grow = async (to: number) => {
  await addBenchDocuments(supabase, member, PRODUCT, held, to, 1000);
  held = to;
};
const byOffset = () => documentsByOffset(supabase, member, PRODUCT, LIST_PAGE);

console.log('| documents | `listDocuments` (by key) | per document | pages by offset | per document | ratio |\n|---|---|---|---|---|---|');
const perDocument: number[] = [];
for (const size of SIZES) {
  await grow(size);
  const listed = await hostedDocuments.listDocuments([PRODUCT]);
  if (listed.length !== size || (await byOffset()).length !== size) throw new Error(`listed ${listed.length} of ${size}`);
  const { ours, bare, ratio } = await measurePair(() => hostedDocuments.listDocuments([PRODUCT]), byOffset);
  perDocument.push((ours.median * 1000) / size);
  console.log(
    `| ${size.toLocaleString('en')} | ${fmt(ours.median)} ms | ${((ours.median * 1000) / size).toFixed(1)} µs | ${fmt(bare.median)} ms | ${((bare.median * 1000) / size).toFixed(1)} µs | ${ratio.toFixed(2)} |`,
  );
}
if (perDocument.length > 1) console.log(`per document, largest against smallest: ${(perDocument[perDocument.length - 1] / perDocument[0]).toFixed(2)}`);
