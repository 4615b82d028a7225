// marked's list rule on one long list, driven a few kilobytes of items at a time.
//
// The rule cuts its text after every item line (`src = src.substring(…)`), so a list of 100 KB
// costs its length squared in an engine that makes each remainder whole before matching (see
// blockLexing.ts). An item's extent depends only on its own lines and the line that ends it, so the
// list is read in windows cut at line ends: of a window's items all but the last are the whole
// list's own, and the next window starts at that last item. The items are the rule's own; only what
// the rule decides over all of them at the end (loose or tight, and with it where a task's box
// goes) is decided again for the list as a whole, the way the rule does.
import type { Token, Tokens } from 'marked';

type BlockTokens = (src: string, tokens?: Token[], lastParagraphClipped?: boolean) => Token[];

export interface ListLexer {
  blockTokens: BlockTokens;
  state: { lastToken?: Token };
  tokenizer: unknown;
}

/** What the lexer has made so far (its inline work, its definitions), to be taken back to. */
export interface Progress<Mark> {
  mark(): Mark;
  back(to: Mark): void;
}

/** The list rule on lists longer than `window` reads them window by window. */
export function windowListLexing<Mark>(lexer: ListLexer, window: number, progress: Progress<Mark>): void {
  const tokenizer = lexer.tokenizer as { list: (src: string) => Tokens.List | undefined; rules: { other: Record<string, RegExp> } };
  const list = tokenizer.list.bind(tokenizer);
  const { doubleBlankLine, anyLine } = tokenizer.rules.other;

  /** The rule on a window, with where the lexer stood before each of its items. */
  function listOf(src: string, first: boolean): { token: Tokens.List | undefined; marks: Mark[] } {
    const blockTokens = lexer.blockTokens;
    const lastToken = lexer.state.lastToken;
    const marks: Mark[] = [];
    let level = 0;
    // Each item's blocks are lexed by one call of the block loop, in order.
    lexer.blockTokens = function (this: unknown, ...args) {
      if (level === 0) marks.push(progress.mark());
      level++;
      try {
        return blockTokens.apply(this, args);
      } finally {
        level--;
      }
    };
    // A later window starts at an item of the list, not after the text the list may interrupt.
    if (!first) lexer.state.lastToken = undefined;
    try {
      return { token: list(src), marks };
    } finally {
      lexer.blockTokens = blockTokens;
      lexer.state.lastToken = lastToken;
    }
  }

  tokenizer.list = (src) => {
    if (src.length <= window) return list(src);
    const start = progress.mark();
    const parts: { token: Tokens.List; items: Tokens.ListItem[] }[] = [];
    let at = 0;
    for (;;) {
      const lineEnd = at + window >= src.length ? -1 : src.indexOf('\n', at + window);
      const end = lineEnd < 0 ? src.length : lineEnd + 1;
      const piece = at === 0 && end === src.length ? src : src.slice(at, end);
      const { token, marks } = listOf(piece, at === 0);
      if (!token) {
        if (at === 0) return undefined;
        break; // not what the items said: read the list whole
      }
      // The list ends inside the window when text other than blank lines follows it there.
      if (end === src.length || piece.slice(token.raw.length).trim()) {
        parts.push({ token, items: token.items });
        return joined(parts) ?? whole();
      }
      // An item longer than the window is read with the list whole: a larger window would read
      // the lists nested in it again, each again at every level below.
      if (token.items.length < 2) return whole();
      // The window's last item may go on past it: it is read again at the start of the next.
      const items = token.items.slice(0, -1);
      progress.back(marks[items.length]);
      parts.push({ token, items });
      for (const item of items) at += item.raw.length;
    }
    return whole();

    function whole(): Tokens.List | undefined {
      progress.back(start);
      return list(src);
    }
  };

  /** One list of the windows' items, loose when the rule would make the whole list loose. */
  function joined(parts: { token: Tokens.List; items: Tokens.ListItem[] }[]): Tokens.List | null {
    const items = parts.flatMap((part) => part.items);
    const loose =
      items.slice(0, -1).some((item) => doubleBlankLine.test(item.raw)) ||
      items.some((item) => item.tokens.some((t) => t.type === 'space' && anyLine.test(t.raw)));
    // A window made loose by its last item, read again later, cannot be made tight again here.
    if (!loose && parts.some((part) => part.token.loose)) return null;
    for (const part of parts) if (loose && !part.token.loose) for (const item of part.items) loosen(item);
    const first = parts[0].token;
    return { ...first, raw: items.map((item) => item.raw).join(''), loose, items };
  }

  /** An item of a tight list as the rule leaves it in a loose one. */
  function loosen(item: Tokens.ListItem): void {
    const box = item.tokens[0];
    if (box?.type === 'checkbox') {
      item.tokens.shift();
      const text = item.tokens[0] as Tokens.Text;
      text.raw = box.raw + text.raw;
      text.text = box.raw + text.text;
      text.tokens!.unshift(box);
    }
    item.loose = true;
    for (const token of item.tokens) if (token.type === 'text') token.type = 'paragraph';
  }
}
