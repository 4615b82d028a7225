// The harness itself: the panel opens a note, takes real keys and saves what they typed.
import { KEY, openEditorPage } from './harness.mjs';

const editor = await openEditorPage();
try {
  await editor.mount('a', 'Hello *world*\n\n- one\n- two');
  console.log(JSON.stringify(await editor.describe('a')));
  await editor.focusAt('a', 1);
  await editor.press([KEY.END, ' typed ü', KEY.ENTER, 'next', [KEY.CONTROL, 'b'], 'bold']);
  await editor.settle();
  const saved = await editor.save('a');
  console.log(JSON.stringify(saved));
  if (!saved.text.includes('typed ü') || !saved.text.includes('next')) throw new Error(`the typed text is not in the saved note: ${saved.text}`);
  console.log('[engine] smoke passed');
} finally {
  await editor.close();
}
