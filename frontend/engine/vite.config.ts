// The page the engine tests drive (tests/engine/): the notes editor alone, built with the page's
// own settings into build/engine-page, never into dist/.
import { resolve } from 'node:path';
import { mergeConfig } from 'vite';
import page from '../vite.config';

const { test: _test, ...shared } = page as typeof page & { test?: unknown };

export default mergeConfig(shared, {
  root: __dirname,
  base: './',
  build: {
    outDir: process.env.ZORVA_ENGINE_PAGE_OUT || resolve(__dirname, '../../build/engine-page'),
    emptyOutDir: true,
    // Readable stacks when a step fails in the engine.
    minify: false,
    sourcemap: true,
  },
});
