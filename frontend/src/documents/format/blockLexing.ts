// marked's lexer, driven so that no step runs a pattern over the rest of a long text.
//
// The lexer cuts `src = src.substring(raw.length)` after every token and tries its anchored rules
// on each remainder. An engine that makes a fresh substring whole before matching pays the length
// of the remainder for every token, so one long note costs its length squared. Here the note's
// block loop sees a window of some kilobytes at a time; its tokens are kept up to a blank line that
// the lexer has already looked past, and the next window starts there. The tokens, the
// reference definitions and the inline work are the lexer's own, in its own order, so the result
// is the one lexing of the whole text gives. Inside one very long block the lexer slices the same
// way: a list's items are read window by window (listLexing.ts), and so is a long run of inline
// text, a paragraph's or a block quote's (inlineLexing.ts).
import { Lexer, type MarkedOptions, type Token } from 'marked';
import { windowInlineLexing, type InlineLexer } from './inlineLexing';
import { windowListLexing, type ListLexer } from './listLexing';

export const LEXER_OPTIONS: MarkedOptions = { gfm: true, breaks: true };

/** The first window, in UTF-16 code units; it doubles while a token runs past it. */
export const WINDOW = 2048;

type BlockTokens = (src: string, tokens?: Token[], lastParagraphClipped?: boolean) => Token[];

interface LexerInternals {
  blockTokens: BlockTokens;
  inlineQueue: { src: string; tokens: Token[] }[];
  state: { top: boolean };
  tokens: Token[] & { links: Record<string, unknown> };
  tokenizer: { rules: { block: Record<string, RegExp> } };
}

/** Whether a pattern's source has an alternation outside every group (`^a|b`). */
function alternatesAtTop(source: string): boolean {
  let depth = 0;
  let inClass = false;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') i++;
    else if (inClass) inClass = c !== ']';
    else if (c === '[') inClass = true;
    else if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === '|' && depth === 0) return true;
  }
  return false;
}

/**
 * An anchored rule as a sticky pattern that matches at an offset of the text it is given, or null
 * when its form does not allow that.
 */
const sticky = new WeakMap<RegExp, RegExp | null>();
function atOffset(rule: RegExp | undefined): RegExp | null {
  if (!rule) return null;
  let pattern = sticky.get(rule);
  if (pattern === undefined) {
    const anchored = rule.source.startsWith('^') && !rule.flags.includes('m') && !alternatesAtTop(rule.source);
    pattern = anchored ? new RegExp(rule.source.slice(1), rule.flags.replace(/[gy]/g, '') + 'y') : null;
    sticky.set(rule, pattern);
  }
  return pattern;
}

function matchAt(pattern: RegExp, text: string, at: number): string | null {
  pattern.lastIndex = at;
  return pattern.exec(text)?.[0] ?? null;
}

/** Where a run of blank lines ends the token before it: the lexer has read past it to the next line. */
function isBlankLineRun(piece: string, at: number, raw: string): boolean {
  const newlines = raw.split('\n').length - 1;
  return newlines >= 2 || (newlines === 1 && at > 0 && piece[at - 1] === '\n');
}

/**
 * Whether a setext heading may start here: some line before the first blank one is an underline
 * (up to three spaces, a run of `=` or of `-`, spaces and tabs to the line's end). The lexer's own
 * rule for it tries every character of the text up to that blank line with a long list of
 * lookaheads, which the engine runs slowly; where no such line exists, the rule cannot match.
 */
export function maySetextHeading(src: string): boolean {
  for (let at = src.indexOf('\n'); at >= 0; at = src.indexOf('\n', at + 1)) {
    const line = at + 1;
    let end = line;
    while (src[end] === ' ' || src[end] === '\t') end++;
    if (src[end] === '\n') return false; // the heading's text cannot run past a blank line
    let mark = line;
    while (mark - line < 3 && src[mark] === ' ') mark++;
    const c = src[mark];
    if (c !== '=' && c !== '-') continue;
    while (src[mark] === c) mark++;
    while (src[mark] === ' ' || src[mark] === '\t') mark++;
    if (mark >= src.length || src[mark] === '\n') return true;
  }
  return false;
}

/** The first character after up to three spaces. */
function opening(src: string): string | undefined {
  let at = 0;
  while (at < 3 && src[at] === ' ') at++;
  return src[at];
}

/**
 * Block rules, each with the lexer's patterns it runs first and a cheap test that holds wherever
 * one of them can match: where it does not hold, the rule is not tried.
 */
export const MAY_MATCH: Record<string, { patterns: string[]; may: (src: string) => boolean }> = {
  lheading: { patterns: ['lheading', 'lheadingAfterDef'], may: maySetextHeading },
  hr: { patterns: ['hr'], may: (src) => ['-', '_', '*'].includes(opening(src) ?? '') },
  blockquote: { patterns: ['blockquote'], may: (src) => opening(src) === '>' },
  html: { patterns: ['html'], may: (src) => opening(src) === '<' },
};

/** A lexer of its own (the options' tokenizer would be shared), its slow rules tried only where they may match. */
function newLexer(): LexerInternals {
  // A lexing of LEXER_OPTIONS themselves leaves its tokenizer on them.
  const lexer = new Lexer({ ...LEXER_OPTIONS, tokenizer: undefined }) as unknown as LexerInternals;
  const tokenizer = lexer.tokenizer as unknown as Record<string, (src: string) => Token | undefined>;
  for (const [name, { may }] of Object.entries(MAY_MATCH)) {
    const rule = tokenizer[name].bind(tokenizer);
    tokenizer[name] = (src) => (may(src) ? rule(src) : undefined);
  }
  return lexer;
}

/** Block and inline tokens of a text: exactly `Lexer.lex(markdown, LEXER_OPTIONS)`. */
export function lexMarkdown(markdown: string, window = WINDOW): Token[] {
  if (markdown.length <= window) return (newLexer() as unknown as Lexer).lex(markdown) as Token[];
  const lexer = newLexer();
  windowInlineLexing(lexer as unknown as InlineLexer, window);
  const blockTokens = lexer.blockTokens.bind(lexer);
  const block = lexer.tokenizer.rules.block;
  // The two rules that may read on past a blank line: a definition's quoted or bracketed title and
  // an HTML block's quoted attribute values. Where a kept token starts with one, it must match the
  // same in its window as in the whole text.
  const unbounded = [atOffset(block.html), atOffset(block.def)];
  const checkable = unbounded.every(Boolean);

  // The definitions in the order the lexer makes them, so that a window's may be taken back.
  const links = Object.create(null) as Record<string, unknown>;
  const linkOrder: string[] = [];
  lexer.tokens.links = new Proxy(links, {
    set(target, key, value) {
      if (typeof key === 'string' && !(key in target)) linkOrder.push(key);
      target[key as string] = value;
      return true;
    },
  });
  /** Back to what the lexer had made when it had queued `queued` inline runs and defined `linked` labels. */
  const back = ([queued, linked]: [number, number]) => {
    lexer.inlineQueue.length = queued;
    for (const key of linkOrder.splice(linked)) delete links[key];
  };
  windowListLexing(lexer as unknown as ListLexer, window, { mark: () => [lexer.inlineQueue.length, linkOrder.length], back });

  // Only the note's own loop is cut. A block quote's or list item's loop runs inside a window that
  // may be lexed again, larger, and windows within windows would be lexed again at every level.
  let running = false;
  function windowed(src: string, tokens: Token[] = [], lastParagraphClipped = false): Token[] {
    if (running || src.length <= window || tokens.length || !checkable) return blockTokens(src, tokens, lastParagraphClipped);
    running = true;
    try {
      return lexInWindows(src, tokens, lastParagraphClipped);
    } finally {
      running = false;
    }
  }

  function lexInWindows(src: string, tokens: Token[], lastParagraphClipped: boolean): Token[] {
    const top = lexer.state.top;
    let at = 0;
    let size = window;
    let before: Token | null = null; // the blank lines the last window was cut after
    for (;;) {
      const lineEnd = at + size >= src.length ? -1 : src.indexOf('\n', at + size);
      const end = lineEnd < 0 ? src.length : lineEnd + 1;
      const piece = src.slice(at, end);
      const queued = lexer.inlineQueue.length;
      const linked = linkOrder.length;
      // What the lexer had made when each token went in: its inline work and definitions.
      const made: [number, number][] = [];
      const own: Token[] = before ? [before] : [];
      const first = own.length;
      own.push = function (this: Token[], ...items: Token[]) {
        for (let i = 0; i < items.length; i++) made.push([lexer.inlineQueue.length, linkOrder.length]);
        return Array.prototype.push.apply(this, items);
      };
      lexer.state.top = top;
      blockTokens(piece, own, at === 0 && lastParagraphClipped);
      if (end === src.length) {
        for (let i = first; i < own.length; i++) tokens.push(own[i]);
        break;
      }
      const cut = cutAfter(own, first, piece, src, at);
      if (!cut) {
        // No blank line the lexer is done with: take the window's work back and look further.
        back([queued, linked]);
        size *= 2;
        continue;
      }
      back(made[cut.index - first]);
      for (let i = first; i <= cut.index; i++) tokens.push(own[i]);
      before = own[cut.index];
      at += cut.end;
      size = window;
    }
    lexer.state.top = true;
    return tokens;
  }

  /**
   * The last run of blank lines of a window after which two more blocks begin, and up to which
   * every token is exactly the window's text; null when there is none.
   */
  function cutAfter(own: Token[], first: number, piece: string, src: string, at: number): { index: number; end: number } | null {
    let position = 0;
    const candidates: { index: number; end: number }[] = [];
    for (let i = first; i < own.length; i++) {
      const token = own[i];
      if (!piece.startsWith(token.raw, position)) break;
      if (token.type === 'space') {
        if (isBlankLineRun(piece, position, token.raw)) candidates.push({ index: i, end: position + token.raw.length });
      } else if (!sameAtStart(piece, src, at, position)) break;
      position += token.raw.length;
    }
    for (let c = candidates.length - 1; c >= 0; c--) {
      let blocks = 0;
      for (let i = candidates[c].index + 1; i < own.length && blocks < 2; i++) if (own[i].type !== 'space') blocks++;
      if (blocks >= 2) return candidates[c];
    }
    return null;
  }

  function sameAtStart(piece: string, src: string, at: number, position: number): boolean {
    let i = position;
    while (i < position + 3 && piece[i] === ' ') i++;
    if (piece[i] !== '<' && piece[i] !== '[') return true;
    return unbounded.every((pattern) => matchAt(pattern!, piece, position) === matchAt(pattern!, src, at + position));
  }

  lexer.blockTokens = windowed;
  return (lexer as unknown as Lexer).lex(markdown) as Token[];
}
