// marked's inline lexer on one long run of text (a paragraph of many lines), driven in windows.
//
// The inline loop cuts its text after every token, as the block loop does (see blockLexing.ts), so a
// paragraph of 100 KB costs its length squared in an engine that makes each remainder whole before
// matching. Here the run is lexed a window of some kilobytes at a time, cut where a line break
// begins. Emphasis, code spans, links and tags may run over line breaks, so a window's tokens are
// kept only up to the first place where the window's end may have changed them: a delimiter, a
// backtick run, a bracket or a tag opening that the window left as plain text while its partner
// may still come after the window. The tokens and the lexer's state are the lexer's own, so the
// result is the one lexing of the whole run gives.
import type { Token } from 'marked';

type InlineTokens = (src: string, tokens?: Token[]) => Token[];

export interface InlineLexer {
  inlineTokens: InlineTokens;
  state: { inLink: boolean; inRawBlock: boolean; linkEmitted: boolean; linkParenPossible: boolean };
  tokenizer: unknown;
  tokens: { links: Record<string, unknown> };
}

type Rule = (src: string) => Token | undefined;

const isSpace = (c: string | undefined) => c === undefined || /\s/.test(c);
const isWordCharacter = (c: string | undefined) => c !== undefined && /[A-Za-z0-9]/.test(c);
// ASCII punctuation as emphasis counts it (a tilde is none).
const isPunctuation = (c: string | undefined) => c !== undefined && /[!-/:-@[-`{-}]/.test(c);

/** A text's backtick runs by length: where the last run of each length starts. */
function lastBacktickRuns(src: string): Map<number, number> {
  const last = new Map<number, number>();
  for (let at = src.indexOf('`'); at >= 0; at = src.indexOf('`', at)) {
    let end = at;
    while (src[end] === '`') end++;
    last.set(end - at, at);
    // After a backslash the first backtick may be an escape, and the run one shorter.
    if (src[at - 1] === '\\' && end - at > 1) last.set(end - at - 1, at + 1);
    at = end;
  }
  return last;
}

/** What of a run lies after a window: which characters and which backtick runs. */
interface After {
  has(c: string, from: number): boolean;
  backtickRun(length: number, from: number): boolean;
}

function afterOf(src: string): After {
  const lastOf = new Map<string, number>();
  let runs: Map<number, number> | null = null;
  return {
    has(c, from) {
      let at = lastOf.get(c);
      if (at === undefined) lastOf.set(c, (at = src.lastIndexOf(c)));
      return at >= from;
    },
    backtickRun(length, from) {
      runs ??= lastBacktickRuns(src);
      return (runs.get(length) ?? -1) >= from;
    },
  };
}

/**
 * Whether what the window's lexing left as plain text at `at` may open something that closes after
 * the window (at `end` of the run): a delimiter run that can open emphasis or a strike, a backtick
 * run, a bracket whose label or destination the window cut, the opening of a tag.
 */
function mayOpenPastWindow(piece: string, at: number, after: After, end: number, from = 0, strict = false): boolean {
  const c = piece[at];
  switch (c) {
    case '*':
    case '_':
    case '~': {
      let start = at;
      while (start > 0 && piece[start - 1] === c) start--;
      let stop = at;
      while (stop < piece.length && piece[stop] === c) stop++;
      // A run followed by a space (or the window's end, a line break) does not open; nor does `_`
      // after a letter or digit of the same text, nor `*` there before punctuation. Where raw text
      // tags stand, whether any later run may close it decides how the lexer joins its text.
      if (strict && (piece.indexOf(c, stop) >= 0 || after.has(c, end))) return true;
      if (isSpace(piece[stop])) return false;
      if (c !== '~' && start > from && isWordCharacter(piece[start - 1]) && (c === '_' || isPunctuation(piece[stop]))) return false;
      return after.has(c, end);
    }
    case '`': {
      let start = at;
      while (start > from && piece[start - 1] === '`') start--;
      let stop = at;
      while (stop < piece.length && piece[stop] === '`') stop++;
      return after.backtickRun(stop - start, end);
    }
    case '[': {
      // The label ends at the first bracket that closes it outside escapes and code; past it only `(`
      // or `[` go on. Inside a label a backtick run pairs with the next one.
      let depth = 0;
      for (let i = at + 1; i < piece.length; i++) {
        const k = piece[i];
        if (k === '\\') i++;
        else if (k === '`') {
          let run = i;
          while (piece[run] === '`') run++;
          const pair = piece.indexOf('`', run);
          if ((run - i > 1 && piece[run] === ']') || pair < 0) break;
          i = pair;
          while (piece[i + 1] === '`') i++;
        } else if (k === '<') break; // a tag may hold the bracket: not sure
        else if (k === '[') {
          if (++depth > 1) break;
        } else if (k === ']') {
          if (depth-- > 0) continue;
          // A destination, title or second label that closes in the window without quotes, brackets,
          // escapes or tags is decided there; a link is never longer.
          const next = piece[i + 1];
          if (next !== '(' && next !== '[') return false;
          const close = next === '(' ? ')' : ']';
          for (let j = i + 2; j < piece.length; j++) {
            const k2 = piece[j];
            if (k2 === close) return false;
            if ('"\'()[]<\\`'.includes(k2)) break;
          }
          return after.has(close, end);
        }
      }
      return after.has(']', end) || after.has(')', end);
    }
    case '<':
      return /[A-Za-z/!?]/.test(piece[at + 1] ?? '') && after.has('>', end);
    default:
      return false;
  }
}

const OPENING = /[*_~`[<]/g;

/**
 * Where a line break begins at or after `from` (its spaces before it), after a character that is
 * neither a backslash nor a space and with more than spaces after it (else the lexer reads it
 * with what stands beside it); -1 when none.
 */
function breakAtOrAfter(src: string, from: number, lastText: number): number {
  for (let at = src.indexOf('\n', from); at >= 0 && at < lastText; at = src.indexOf('\n', at + 1)) {
    let start = at;
    while (start > from && src[start - 1] === ' ') start--;
    if (start > 0 && src[start - 1] !== '\\' && !/\s/.test(src[start - 1])) return start;
  }
  return -1;
}

/** The lexer's inline loop on runs longer than `window` lexed window by window. */
export function windowInlineLexing(lexer: InlineLexer, window: number): void {
  const inlineTokens = lexer.inlineTokens.bind(lexer);
  type Delimited = (src: string, masked: string, prevChar?: string) => Token | undefined;
  const tokenizer = lexer.tokenizer as {
    link: Rule;
    codespan: Rule;
    tag: Rule;
    autolink: Rule;
    emStrong: Delimited;
    del: Delimited;
    rules: { inline: Record<string, RegExp> };
  };
  const link = tokenizer.link.bind(tokenizer);
  let depth = 0;
  // The window being lexed and where its link rule failed on a bracket. (Inside a token's own text
  // nothing is read past the token, which the window holds whole.)
  let watched: { piece: string; failed: number[] } | null = null;
  tokenizer.link = (src) => {
    const token = link(src);
    if (!token && watched && depth === 1) {
      const bracket = src[0] === '!' ? 1 : 0;
      if (src[bracket] === '[') watched.failed.push(watched.piece.length - src.length + bracket);
    }
    return token;
  };
  // Emphasis and strikes that fail where another rule then takes the delimiter (an address).
  for (const name of ['emStrong', 'del'] as const) {
    const rule = tokenizer[name].bind(tokenizer);
    tokenizer[name] = (src, masked, prevChar) => {
      const token = rule(src, masked, prevChar);
      if (!token && watched && depth === 1 && '*_~'.includes(src[0])) watched.failed.push(watched.piece.length - src.length);
      return token;
    };
  }
  lexer.inlineTokens = (src, tokens = []) => {
    depth++;
    try {
      return depth > 1 || src.length <= window ? inlineTokens(src, tokens) : inWindows(src, tokens);
    } finally {
      depth--;
    }
  };

  function inWindows(src: string, tokens: Token[]): Token[] {
    const after = afterOf(src);
    let lookedSrc: string | null = null;
    const looked = () => (lookedSrc ??= maskedOf(src));
    let lastText = src.length - 1;
    while (lastText >= 0 && /\s/.test(src[lastText])) lastText--;
    let at = 0;
    let size = window;
    for (;;) {
      const end = breakAtOrAfter(src, at + size, lastText);
      if (end < 0) {
        for (const token of inlineTokens(at ? src.slice(at) : src)) tokens.push(token);
        return tokens;
      }
      const piece = src.slice(at, end);
      const state = lexer.state;
      const before: [boolean, boolean] = [state.inLink, state.inRawBlock];
      // The lexer's state as each token went in (only a tag changes it).
      const states: [boolean, boolean][] = [];
      const own: Token[] = [];
      own.push = function (this: Token[], ...items: Token[]) {
        for (let i = 0; i < items.length; i++) states.push([state.inLink, state.inRawBlock]);
        return Array.prototype.push.apply(this, items);
      };
      watched = { piece, failed: [] };
      try {
        inlineTokens(piece, own);
      } finally {
        watched.failed.sort((a, b) => a - b);
      }
      const failed = watched.failed;
      watched = null;
      // What the quick look cannot settle, the lexer's own rule on the rest of the run settles.
      const settled = new Set<number>();
      const strict = before[1] || states.some(([, raw]) => raw);
      let unsure = firstUnsure(own, piece, failed, after, end, settled, strict);
      let reach = -1; // where the token that runs past the window ends, when a rule found it
      for (; unsure >= 0; unsure = firstUnsure(own, piece, failed, after, end, settled, strict)) {
        reach = reachesTo(src, at + unsure);
        if (reach <= end && reach !== Infinity) settled.add(unsure);
        else break;
      }
      const spans: [number, number][] = []; // what the lexer hides inside the window
      const hidden = firstHiddenPast(piece, at, src, looked, after, end, spans);
      if (hidden && (unsure < 0 || hidden.at < unsure)) ({ at: unsure, reach } = hidden);
      if (unsure < 0) {
        for (const token of own) tokens.push(token);
        at = end;
        size = window;
        continue;
      }
      // Keep the tokens before the last line break ahead of the first unsure place, and go on from
      // it: with a window past the long token found there, else with the usual one.
      let keep = -1;
      let keepAt = 0;
      let offset = 0;
      for (let i = 0; i < own.length && offset < unsure; offset += own[i].raw.length, i++) {
        if (i > 0 && own[i].type === 'br' && own[i].raw[0] !== '\\' && !spans.some(([a, b]) => a < offset && offset < b)) {
          keep = i;
          keepAt = offset;
        }
      }
      const past = reach === Infinity ? 0 : reach - at - keepAt;
      if (keep < 0) {
        [state.inLink, state.inRawBlock] = before;
        size = Math.max(size * 2, past);
        continue;
      }
      for (let i = 0; i < keep; i++) tokens.push(own[i]);
      [state.inLink, state.inRawBlock] = states[keep - 1];
      at += keepAt;
      size = Math.max(window, past);
    }
  }

  // The patterns by which the lexer hides links, references, code and tags from emphasis, over the
  // whole run and wherever they match, whatever token holds them: each as a pattern matching at
  // one offset of the text.
  const inline = tokenizer.rules.inline;
  const sticky = (source: string, flags: string) => new RegExp(source, flags.replace('g', '') + 'y');
  const hiders = {
    '[': [sticky(inline.reflinkSearch.source, inline.reflinkSearch.flags), sticky(inline.blockSkip.source, inline.blockSkip.flags)],
    '<': [
      sticky(inline.tag.source.replace(/^\^/, '').replaceAll('|^', '|'), inline.tag.flags),
      sticky(inline.autolink.source.replace(/^\^/, ''), inline.autolink.flags),
    ],
  };
  /**
   * A text as the lexer looks for links in it: escapes and the backticks inside code spans masked,
   * each character kept in its place.
   */
  function maskedOf(text: string): string {
    return text.replace(inline.anyPunctuationOutsideCode, (whole: string, code?: string, punctuation?: string) => {
      if (punctuation) return '+'.repeat(whole.length);
      if (code) return code + whole.slice(code.length, -code.length).replace(/`/g, '+') + code;
      return whole;
    });
  }

  /**
   * Where what the lexer hides from emphasis at `from` of `text` ends (`from` when nothing); links
   * are looked for in `looked`, the text with its escapes and code masked.
   */
  function hiddenTo(text: string, looked: string, from: number): number {
    let reach = from;
    const [first, second] = hiders[text[from] as '[' | '<'];
    for (const [pattern, on] of [[first, text], [second, text[from] === '[' ? looked : text]] as const) {
      pattern.lastIndex = from;
      if (pattern.exec(on)) reach = Math.max(reach, pattern.lastIndex);
    }
    return reach;
  }

  /**
   * The first place of a window where something the lexer hides from emphasis may begin and run
   * past the window's end, and where it ends then (Infinity when not known): a link or reference
   * or tag that matches in the whole run but not in the window, or a backtick run whose partner
   * lies after the window. Tokens do not tell: these are looked for in all of the window's text.
   */
  function firstHiddenPast(
    piece: string,
    from: number,
    src: string,
    looked: () => string,
    after: After,
    end: number,
    spans: [number, number][],
  ): { at: number; reach: number } | null {
    let lookedPiece: string | null = null;
    // A defined reference is hidden before links are looked for, which this look does not follow.
    const defined = Object.keys(lexer.tokens.links).length > 0;
    const first = { at: Infinity, reach: 0 };
    const note = (at: number, reach: number) => {
      if (at < first.at) Object.assign(first, { at, reach });
    };
    for (let i = 0; i < piece.length && first.at === Infinity; i++) {
      const c = piece[i];
      if (c !== '[' && c !== '<') continue;
      const to = hiddenTo(piece, (lookedPiece ??= maskedOf(piece)), i);
      if (to > i) spans.push([i, to]);
      else {
        const reach = hiddenTo(src, looked(), from + i);
        if (reach > end) note(i, reach);
        else if (c === '[' && defined && (after.has(']', end) || after.has(')', end))) note(i, Infinity);
      }
    }
    // Code spans pair backtick runs left to right, each with the next run of its length; outside
    // them a backslash escapes a backtick.
    for (let i = 0; i < piece.length && i < first.at; i++) {
      const c = piece[i];
      if (c === '\\' && isPunctuation(piece[i + 1])) i++;
      else if (c === '`') {
        let stop = i;
        while (piece[stop] === '`') stop++;
        const length = stop - i;
        let pair = -1;
        for (let j = piece.indexOf('`', stop); j >= 0; ) {
          let k = j;
          while (piece[k] === '`') k++;
          if (k - j === length) {
            pair = k;
            break;
          }
          j = piece.indexOf('`', k);
        }
        if (pair >= 0) {
          spans.push([i, pair]);
          i = pair - 1;
        } else {
          if (after.backtickRun(length, end)) {
            note(i, reachesTo(src, from + i));
            break;
          }
          i = stop - 1;
        }
      }
    }
    return first.at === Infinity ? null : first;
  }

  let linkLikePattern: RegExp | null = null;
  const linkLike = () => (linkLikePattern ??= new RegExp(`^(?:${inline.blockSkip.source})`, inline.blockSkip.flags.replace('g', '')));

  /**
   * Where the token the lexer makes at `at` of the whole run ends, by the rule that may make a long
   * one there (a link, a code span, a tag): `at` when that rule makes none, Infinity for what is
   * not tried so.
   */
  function reachesTo(src: string, at: number): number {
    const c = src[at];
    if (c !== '[' && c !== '`' && c !== '<') return Infinity;
    const state = lexer.state;
    const { inLink, inRawBlock, linkEmitted, linkParenPossible } = state;
    state.linkParenPossible = src.includes(')', at);
    try {
      const to = (token: Token | undefined, from: number) => (token ? from + token.raw.length : at);
      if (c === '`') return to(tokenizer.codespan(src.slice(at)), at);
      if (c === '<') {
        const rest = src.slice(at);
        return to(tokenizer.tag(rest) ?? tokenizer.autolink(rest), at);
      }
      // A reference's label decides its token, defined or not, and what looks like a link hides
      // its text from emphasis: where either ends counts too.
      const { reflink, nolink } = tokenizer.rules.inline;
      let reach = at;
      for (const from of src[at - 1] === '!' ? [at - 1, at] : [at]) {
        const rest = src.slice(from);
        for (const pattern of [reflink, nolink, linkLike()]) reach = Math.max(reach, from + (pattern.exec(rest)?.[0].length ?? 0));
        reach = Math.max(reach, to(tokenizer.link(rest), from));
      }
      return reach;
    } finally {
      Object.assign(state, { inLink, inRawBlock, linkEmitted, linkParenPossible });
    }
  }

  /** The first place of a window where the text after it may change its tokens; -1 when none. */
  function firstUnsure(
    own: Token[],
    piece: string,
    failed: number[],
    after: After,
    end: number,
    settled: Set<number>,
    strict: boolean,
  ): number {
    let offset = 0;
    let next = 0;
    for (const token of own) {
      const stop = offset + token.raw.length;
      for (; next < failed.length && failed[next] < stop; next++) {
        const at = failed[next];
        if (!settled.has(at) && mayOpenPastWindow(piece, at, after, end)) return at;
      }
      if (token.type === 'em' || token.type === 'strong') {
        // An emphasis of `_` holding `**` (of `*` holding `__`) is not one when that run has a partner
        // after the closer with no delimiter between: the lexer looks on to the next delimiter.
        const other = token.raw[0] === '_' ? '**' : '__';
        const next = /[*_]/.exec(piece.slice(stop));
        if (!settled.has(offset) && token.raw.includes(other) && !next && (after.has('*', end) || after.has('_', end))) return offset;
      } else if (token.type === 'text') {
        OPENING.lastIndex = 0;
        for (let m = OPENING.exec(token.raw); m; m = OPENING.exec(token.raw)) {
          if (!settled.has(offset + m.index) && mayOpenPastWindow(piece, offset + m.index, after, end, offset, strict)) return offset + m.index;
        }
      }
      offset = stop;
    }
    return -1;
  }
}
