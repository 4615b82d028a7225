import { openEditorPage } from './harness.mjs';
import { leading, moduleText, SPEC_PATH } from './texts.mjs';
const editor = await openEditorPage();
try {
  const t = leading(moduleText(SPEC_PATH), 20 * 1024);
  for (let i = 0; i < 2; i++) console.log(JSON.stringify(await editor.run('(t) => window.engine.exp(t)', [t], 600000)));
} finally { await editor.close(); }
