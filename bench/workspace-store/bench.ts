// Listing a product's documents through the workspace store against the bare work underneath it:
//   hosted: listProductFiles of a signed-in member (sign-in check, paged select, row mapping)
//     against the same paged select of the same columns, nothing else;
//   workspace files: listProductFiles with nobody signed in (the docs/ walk and the entries)
//     against a bare walk of the same folders with fs_read_dir.
// The page's file commands are answered here by Node's file functions over a real folder, so both
// plain sides pay the same per-command cost; the native command's own cost is bench_files'.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { addBenchDocuments, documentsByOffset, installPageGlobals, signUpBenchMember } from '../support/hostedDocuments';
import { measurePair } from '../support/pairs';

installPageGlobals();
const { buildSettings } = await import('../../frontend/src/backend/buildSettings');
const { supabase, resetSupabaseClient } = await import('../../frontend/src/backend/supabaseClient');
const { createFakeBridge } = await import('../../frontend/src/shell/testing/fakeBridge');
const { createPlainFileStorage } = await import('../../frontend/src/workspace/plainFileStorage');
const { createWorkspaceStore } = await import('../../frontend/src/workspace/workspaceStore');
const { hostedAccess } = await import('../../frontend/src/workspace/hostedAccess');
const { setWorkspacePath } = await import('../../frontend/src/workspace/localState');
const { LIST_PAGE } = await import('../../frontend/src/workspace/hostedDocuments');

const backend = process.env.ZORVA_BACKEND_URL ?? '';
const anonKey = process.env.ZORVA_BACKEND_ANON_KEY ?? '';
if (!backend || !anonKey) throw new Error('run through bench/workspace-store/run (needs the stand-in)');
const emailDomain = process.env.ZORVA_AUTH_EMAIL_DOMAIN || 'zorva.invalid';
Object.assign(buildSettings, { SUPABASE_URL: backend, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain });
resetSupabaseClient();

const DOCUMENTS = Number(process.env.ZORVA_BENCH_DOCUMENTS ?? 5000);
const FOLDERS = 50;
const PRODUCT = 'bench-app';


const ms = (value: number) => `${value.toFixed(1)} ms`;
const rows: string[] = [];
async function report(what: string, ours: () => Promise<unknown>, bare: () => Promise<unknown>) {
  const { ours: a, bare: b, ratio } = await measurePair(ours, bare);
  rows.push(`| ${what} | ${ms(a.median)} (best ${ms(a.best)}) | ${ms(b.median)} (best ${ms(b.best)}) | ${ratio.toFixed(2)} |`);
}

// Workspace files: products/bench-app/docs with FOLDERS sub-folders of notes.
const root = mkdtempSync(join(tmpdir(), 'zorva-bench-ws-'));
try {
  const docs = join(root, 'products', PRODUCT, 'docs');
  for (let n = 0; n < DOCUMENTS; n += 1) {
    const folder = join(docs, `folder-${n % FOLDERS}`);
    if (n < FOLDERS) mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `Note ${n}.md`), `# Note ${n}\n`);
  }
  writeFileSync(join(root, 'settings.json'), '{}');

  const fake = createFakeBridge();
  fake.handle('fs_read_dir', ({ path }) =>
    readdirSync(String(path), { withFileTypes: true }).map((entry) => {
      const full = join(String(path), entry.name);
      const stat = statSync(full);
      return { name: entry.name, path: full, isDir: entry.isDirectory(), size: entry.isDirectory() ? 0 : stat.size, modifiedMs: Math.floor(stat.mtimeMs) };
    }),
  );
  fake.handle('fs_read_file', ({ path }) => readFileSync(String(path), 'utf8'));
  fake.handle('fs_write_text_file', ({ path, contents }) => {
    writeFileSync(String(path), String(contents));
    return null;
  });
  fake.handle('fs_well_known_dirs', () => [{ label: 'Documents', path: root }]);
  const storage = createPlainFileStorage(fake.shell);
  setWorkspacePath(root);
  const plainStore = createWorkspaceStore(storage, {
    access: { configured: () => false, client: () => supabase, currentUserId: async () => null },
    dispatch: () => undefined,
  });

  const bareWalk = async () => {
    const found: string[] = [];
    const walk = async (folder: string) => {
      for (const entry of await fake.shell.invoke('fs_read_dir', { path: folder })) {
        if (entry.name.startsWith('.')) continue;
        if (entry.isDir) await walk(entry.path);
        else found.push(entry.path);
      }
    };
    await walk(docs.replace(/\\/g, '/'));
    return found;
  };
  const plainCount = (await plainStore.listProductFiles(PRODUCT)).length;
  if (plainCount !== DOCUMENTS || (await bareWalk()).length !== DOCUMENTS) throw new Error(`plain listing found ${plainCount}`);
  await report(`workspace files, ${DOCUMENTS} documents in ${FOLDERS} folders`, () => plainStore.listProductFiles(PRODUCT), bareWalk);

  // Hosted: one new member with DOCUMENTS rows in one product.
  const member = await signUpBenchMember(supabase, emailDomain);
  await addBenchDocuments(supabase, member, PRODUCT, 0, DOCUMENTS);
  const hostedStore = createWorkspaceStore(storage, { access: hostedAccess, dispatch: () => undefined });

  const bareSelect = () => documentsByOffset(supabase, member, PRODUCT, LIST_PAGE);
  const hostedCount = (await hostedStore.listProductFiles(PRODUCT)).length;
  if (hostedCount !== DOCUMENTS || (await bareSelect()).length !== DOCUMENTS) throw new Error(`hosted listing found ${hostedCount}`);
  await report(`hosted, ${DOCUMENTS} documents (${Math.ceil(DOCUMENTS / LIST_PAGE)} pages of ${LIST_PAGE})`, () => hostedStore.listProductFiles(PRODUCT), bareSelect);
  const { ours: signInCheck } = await measurePair(() => hostedAccess.currentUserId(), async () => undefined);
  rows.push(`| of which the sign-in check (\`getCurrentUserId\`, one profile read) | ${ms(signInCheck.median)} | — | — |`);

  console.log('| case | store | bare | ratio |');
  console.log('|---|---|---|---|');
  for (const row of rows) console.log(row);
} finally {
  rmSync(root, { recursive: true, force: true });
}
