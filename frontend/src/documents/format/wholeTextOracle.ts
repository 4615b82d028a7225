// Test oracles only: the note format read and written over the whole text at once, as it was
// before notes were read window by window and written block by block. The properties compare the
// two; nothing of the application uses these.
import { Lexer } from 'marked';
import { LEXER_OPTIONS } from './blockLexing';
import { entityReader, flattenDeepNesting, readBlocks } from './fromMarkdown';
import { normalizeBlocks, normalizeNote, sameValue, type Block, type Note } from './model';
import { alternates, blockText, type Strictness } from './toMarkdown';

export function wholeTextFromMarkdown(markdown: string, doc: Document): Note {
  return normalizeBlocks(readBlocks(Lexer.lex(flattenDeepNesting(markdown ?? ''), LEXER_OPTIONS), entityReader(doc)));
}

export function wholeTextToMarkdown(note: Block[], doc: Document): string {
  const blocks = normalizeNote(note);
  const followed = (index: number) => index < blocks.length - 1;
  const plain = blocks.map((block, index) => blockText(block, 0, alternates(blocks, index), false, followed(index)));
  const join = (parts: string[]) => parts.filter((text) => text !== '').join('\n\n');
  const text = join(plain);
  const read = wholeTextFromMarkdown(text, doc);
  if (sameValue(read, blocks)) return text;
  const aligned = read.length === blocks.length;
  return join(
    blocks.map((block, index) => {
      if (aligned && sameValue(read[index], block)) return plain[index];
      const readsBack = (written: string) => sameValue(wholeTextFromMarkdown(written, doc), [block]);
      if (!aligned && readsBack(plain[index])) return plain[index];
      for (const strict of [1, 2] as Strictness[]) {
        const stricter = blockText(block, strict, alternates(blocks, index), false, followed(index));
        if (readsBack(stricter)) return stricter;
      }
      return plain[index];
    }),
  );
}
