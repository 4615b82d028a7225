// marked's lexer on the whole text, with its anchored rules run so that a failed match costs what it
// reads.
//
// The lexer tries its rules on the rest of the text after every token, each rule a pattern anchored
// at the start (`^…`). The engine compiles most patterns to machine code, which tries an anchored
// pattern once; the ones it does not compile (measured: the rule line, block quote, HTML block,
// table, setext heading, paragraph, and the inline web address) run in its interpreter, which, where
// the pattern fails at the start, tries it again at every later position of the text, each attempt
// failing at once on `^`. Every failed rule then costs the rest of the note, and a long block its
// length squared (1 MB took minutes). A sticky pattern is tried only where it is asked to start, so
// each such rule runs here as the same pattern with the sticky flag, asked to start at 0: for a
// pattern whose every alternative begins with `^` (and without the multiline flag) no match can
// start anywhere but 0, so both forms find the same match, with the same groups, or none. Nothing
// else of the lexer changes: its own tokenizer and loops read the whole text.
import { Lexer, Tokenizer, type MarkedOptions, type TokensList } from 'marked';

export const LEXER_OPTIONS: MarkedOptions = { gfm: true, breaks: true };

/** Whether every alternative at the top of a pattern's source begins with `^`. */
export function anchoredEverywhere(source: string): boolean {
  let depth = 0;
  let inClass = false;
  let alternativeStart = true;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (alternativeStart) {
      if (c !== '^') return false;
      alternativeStart = false;
    } else if (c === '\\') i++;
    else if (inClass) inClass = c !== ']';
    else if (c === '[') inClass = true;
    else if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === '|' && depth === 0) alternativeStart = true;
  }
  return !alternativeStart;
}

/**
 * A pattern anchored at its start, tried only there. Every use of it (`exec`, `test`, a string's
 * `match`, `replace`, `search`) goes through `exec`, which starts it at 0 and leaves `lastIndex` as it
 * was, as a pattern that is not sticky does; a split, which tries its pattern at every position, is
 * made with a plain copy of the pattern.
 */
export class AnchoredRule extends RegExp {
  static override get [Symbol.species](): RegExpConstructor {
    return RegExp;
  }

  override exec(text: string): RegExpExecArray | null {
    const lastIndex = this.lastIndex;
    this.lastIndex = 0;
    try {
      return super.exec(text);
    } finally {
      this.lastIndex = lastIndex;
    }
  }
}

/**
 * The rule tried only where it is asked to start, or the rule itself where that could change a match:
 * a rule that searches (global, multiline, sticky already) or may match later than at 0, or whose
 * classes may nest (`v`).
 */
export function anchoredRule<T>(rule: T): T {
  if (!(rule instanceof RegExp) || /[gmyv]/.test(rule.flags) || !anchoredEverywhere(rule.source)) return rule;
  return new AnchoredRule(rule.source, `${rule.flags}y`) as T;
}

/**
 * A group of rules with each anchored one made an AnchoredRule. The ones a list makes per call stay as
 * they are: the engine compiles them, or runs them on one line.
 */
function anchoredGroup<G extends object>(group: G): G {
  return Object.fromEntries(Object.entries(group).map(([name, rule]) => [name, anchoredRule(rule)])) as G;
}

type Rules = Tokenizer['rules'];
const anchored = new WeakMap<Rules['block'], Rules>();

/** marked's lexer with LEXER_OPTIONS, a tokenizer of its own and that tokenizer's rules anchored. */
function noteLexer(): Lexer {
  // The options are copied: the lexer leaves its tokenizer on the options it is given.
  const tokenizer = new Tokenizer();
  const lexer = new Lexer({ ...LEXER_OPTIONS, tokenizer });
  const rules = tokenizer.rules;
  let own = anchored.get(rules.block);
  if (!own) {
    own = { other: anchoredGroup(rules.other), block: anchoredGroup(rules.block), inline: anchoredGroup(rules.inline) };
    anchored.set(rules.block, own);
  }
  tokenizer.rules = own;
  return lexer;
}

/** Block and inline tokens of a text: exactly `Lexer.lex(markdown, LEXER_OPTIONS)`. */
export function lexMarkdown(markdown: string): TokensList {
  return noteLexer().lex(markdown);
}
