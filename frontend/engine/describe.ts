// What a member sees on a surface, character by character: the text as the engine lays it out
// (collapsed spaces dropped, line breaks and block edges kept), each character's marks as computed
// (weight, style, decoration, colour, background, size, monospace) and the kind of block it stands
// in (heading level, list kind, depth and number, quote, code, cell, rule, alignment). Runs of
// characters that share both come out as one run.
export interface ShownRun {
  text: string;
  marks: string;
  block: string;
}

/** A block's edge, a list item's marker, a rule and a picture, as characters of their own. */
export const BLOCK_EDGE = '¶';
export const ITEM_MARK = '•';
export const RULE_MARK = '―';
export const PICTURE_MARK = '▣';

const INLINE = new Set(['inline', 'contents']);
const PRESERVED = /^(pre|pre-wrap|break-spaces)$/;
const COLLAPSIBLE = /[ \t\n\r\f]+/g;

export function describeSurface(surface: HTMLElement): ShownRun[] {
  const runs: ShownRun[] = [];
  const markCache = new Map<Element, string>();
  const blockCache = new Map<Element, string>();
  const surfaceBackground = getComputedStyle(surface).backgroundColor;
  // Whether the last character shown on the current line is a space a following one collapses into.
  let atLineStart = true;
  let lastSpace = false;

  const emit = (text: string, marks: string, block: string) => {
    if (!text) return;
    const last = runs.at(-1);
    if (last && last.marks === marks && last.block === block) last.text += text;
    else runs.push({ text, marks, block });
  };
  const lastChar = () => runs.at(-1)?.text.at(-1);
  const dropTrailingSpace = () => {
    const last = runs.at(-1);
    if (last && lastSpace && last.text.endsWith(' ')) {
      last.text = last.text.slice(0, -1);
      if (!last.text) runs.pop();
    }
    lastSpace = false;
  };
  // A line break right before a block's edge, after text on its line, ends that line: it draws no
  // line of its own.
  const dropClosingBreak = () => {
    const last = runs.at(-1);
    if (!last || !last.text.endsWith('\n')) return;
    const before = last.text.length > 1 ? last.text.at(-2) : runs.at(-2)?.text.at(-1);
    if (before === undefined || before === BLOCK_EDGE || before === ITEM_MARK || before === '\n') return;
    last.text = last.text.slice(0, -1);
    if (!last.text) runs.pop();
  };
  const edge = (block: string) => {
    dropTrailingSpace();
    dropClosingBreak();
    // A list item's first block stands on the marker's line.
    const last = lastChar();
    if (runs.length && last !== BLOCK_EDGE && last !== ITEM_MARK) emit(BLOCK_EDGE, '', block);
    atLineStart = true;
  };

  const marksOf = (element: Element): string => {
    const cached = markCache.get(element);
    if (cached !== undefined) return cached;
    const style = getComputedStyle(element);
    const lines = new Set<string>();
    let background = '';
    for (let at: Element | null = element; at && at !== surface; at = at.parentElement) {
      const own = getComputedStyle(at);
      for (const line of own.textDecorationLine.split(/\s+/)) {
        if (line && line !== 'none') lines.add(`${line}:${own.textDecorationColor}`);
      }
      const fill = own.backgroundColor;
      if (!background && fill !== 'rgba(0, 0, 0, 0)' && fill !== 'transparent' && fill !== surfaceBackground) background = fill;
    }
    const parts = [
      Number(style.fontWeight) >= 600 || style.fontWeight === 'bold' ? 'bold' : '',
      style.fontStyle === 'normal' ? '' : style.fontStyle,
      [...lines].sort().join('+'),
      style.color,
      background && `on ${background}`,
      style.fontSize,
      /mono|courier/i.test(style.fontFamily) ? 'mono' : '',
    ];
    const marks = parts.filter(Boolean).join(' ');
    markCache.set(element, marks);
    return marks;
  };

  const blockOf = (element: Element): string => {
    const cached = blockCache.get(element);
    if (cached !== undefined) return cached;
    const kinds: string[] = [];
    let align = '';
    let listDepth = 0;
    for (let at: Element | null = element; at && at !== surface; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (INLINE.has(style.display)) continue;
      if (!align) align = style.textAlign === 'start' || style.textAlign === 'left' ? '' : style.textAlign;
      const tag = at.tagName.toLowerCase();
      if (/^h[1-6]$/.test(tag)) kinds.push(tag);
      else if (tag === 'li') {
        listDepth += 1;
        const list: HTMLElement | null = at.parentElement;
        const ordered = list?.tagName === 'OL';
        let number = 0;
        if (ordered) {
          number = (list as HTMLOListElement).start - 1;
          for (const item of Array.from(list!.children)) {
            if (item.tagName !== 'LI') continue;
            const value = Number(item.getAttribute('value'));
            number = item.hasAttribute('value') && Number.isFinite(value) ? value : number + 1;
            if (item === at) break;
          }
        }
        kinds.push(ordered ? `ol#${number}` : `ul:${style.listStyleType}`);
      } else if (tag === 'blockquote') kinds.push('quote');
      else if (tag === 'pre') kinds.push('code');
      else if (tag === 'td' || tag === 'th') kinds.push(tag);
      else if (tag === 'hr') kinds.push('rule');
    }
    // Innermost last reads as the nesting does; list depth is what the markers show.
    const block = [...kinds.reverse(), listDepth ? `depth ${listDepth}` : '', align].filter(Boolean).join('/');
    blockCache.set(element, block);
    return block;
  };

  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.TEXT_NODE) {
        const parent = child.parentElement!;
        const data = (child as Text).data;
        if (!data) continue;
        const preserved = PRESERVED.test(getComputedStyle(parent).whiteSpace);
        let shown = preserved ? data : data.replace(COLLAPSIBLE, ' ');
        if (!preserved) {
          if ((atLineStart || lastSpace) && shown.startsWith(' ')) shown = shown.slice(1);
          if (!shown) continue;
          lastSpace = shown.endsWith(' ');
        } else lastSpace = false;
        emit(shown.replace(/\u00a0/g, ' '), marksOf(parent), blockOf(parent));
        atLineStart = false;
        continue;
      }
      if (!(child instanceof HTMLElement)) continue;
      const style = getComputedStyle(child);
      if (style.display === 'none') continue;
      const tag = child.tagName;
      if (tag === 'BR') {
        dropTrailingSpace();
        emit('\n', '', blockOf(child.parentElement!));
        atLineStart = true;
        continue;
      }
      if (tag === 'IMG') {
        const img = child as HTMLImageElement;
        emit(PICTURE_MARK, `picture ${img.getAttribute('data-width') ?? ''} ${img.style.width}`, blockOf(child.parentElement!));
        atLineStart = false;
        lastSpace = false;
        continue;
      }
      if (tag === 'HR') {
        edge(blockOf(child.parentElement!));
        emit(RULE_MARK, `rule ${style.borderTopStyle} ${style.borderTopColor}`, blockOf(child));
        edge(blockOf(child.parentElement!));
        continue;
      }
      const inline = INLINE.has(style.display) || style.display.startsWith('inline');
      if (inline) {
        walk(child);
        continue;
      }
      edge(blockOf(child));
      if (tag === 'LI') emit(ITEM_MARK, '', blockOf(child));
      walk(child);
      edge(blockOf(child));
    }
  };

  walk(surface);
  dropTrailingSpace();
  while (runs.length && runs[0].text.startsWith(BLOCK_EDGE)) {
    runs[0].text = runs[0].text.slice(1);
    if (!runs[0].text) runs.shift();
    else break;
  }
  // Empty lines after the last text show nothing: the surface ends there either way.
  for (let last = runs.at(-1); last && /[\n¶]$/.test(last.text); last = runs.at(-1)) {
    last.text = last.text.replace(/[\n¶]+$/, '');
    if (!last.text) runs.pop();
  }
  return runs;
}
