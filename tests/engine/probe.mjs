import { spawn } from 'node:child_process';
import { KEY, openEditorPage } from './harness.mjs';
const editor = await openEditorPage();
try {
  await editor.mount('a', 'Hello world\n\nsecond line');
  await editor.focusAt('a', 0.2);
  await editor.press(['é日本😀ß*_[]()<>#`|\\!~-+']);
  await editor.settle();
  console.log('typed', JSON.stringify(await editor.serialize('a')));
  // clipboard
  const x = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'inherit'], detached: true });
  x.stdin.end('PASTED line1\nline2 ü');
  await new Promise((r) => setTimeout(r, 200));
  await editor.press([[KEY.CONTROL, 'v']]);
  await editor.settle();
  console.log('pasted', JSON.stringify(await editor.serialize('a')));
  await editor.press([[KEY.SHIFT, KEY.LEFT], [KEY.SHIFT, KEY.LEFT], [KEY.SHIFT, KEY.LEFT]]);
  await editor.clickIn('a', 'button[aria-label="Text format"]');
  const items = await editor.run('() => [...document.querySelectorAll("[role=menu] button")].map(b => b.textContent + "|" + b.getAttribute("aria-label"))');
  console.log(items);
  await editor.clickIn('a', '[role=menu] button:nth-child(1)');
  await editor.settle();
  console.log('bold', JSON.stringify(await editor.serialize('a')));
  await editor.press([[KEY.CONTROL, 'z']]);
  await editor.settle();
  console.log('undo', JSON.stringify(await editor.serialize('a')));
  console.log('drop', await editor.run('() => window.engine.dropText("a", 0.5, "DROPPED")'));
  await editor.settle();
  console.log('dropped', JSON.stringify(await editor.serialize('a')));
  try { process.kill(-x.pid); } catch {}
} finally {
  await editor.close();
}
