// The note model to the editing surface's HTML (before sanitising; pictures keep the placeholder
// address until they are resolved).
import { escapeAllHtml, escapeAttribute } from './htmlText';
import { ATTACHMENT, BREAK, PICTURE, RAW, RULE, markSurface } from './forms';
import type { Block, Inline, ListItem, Note } from './model';

const TASK_BOX = (checked: boolean) => `<input ${checked ? 'checked="" ' : ''}disabled="" type="checkbox"> `;

export function inlineHtml(nodes: Inline[]): string {
  let html = '';
  for (const node of nodes) {
    switch (node.type) {
      case 'text':
        html += escapeAllHtml(node.text);
        break;
      case 'mark': {
        const [open, close] = markSurface(node.mark);
        html += open + inlineHtml(node.content) + close;
        break;
      }
      case 'code':
        html += `<code>${escapeAllHtml(node.text)}</code>`;
        break;
      case 'break':
        html += BREAK.html;
        break;
      case 'html':
        html += RAW.surface(node.source, false);
        break;
      case 'picture':
        html += PICTURE.surface(node);
        break;
      case 'attachment':
        html += ATTACHMENT.surface(node);
        break;
    }
  }
  return html;
}

function itemHtml(item: ListItem, loose: boolean): string {
  let body = '';
  item.blocks.forEach((block, index) => {
    const box = index === 0 && item.task ? TASK_BOX(item.checked) : '';
    if (block.type === 'paragraph') body += loose ? `<p>${box}${inlineHtml(block.content)}</p>\n` : box + inlineHtml(block.content);
    // Inside an item, no layout newline may become part of the text beside a block.
    else body += box + blockHtml(block).replace(/\n$/, '');
  });
  if (!item.blocks.length && item.task) body = TASK_BOX(item.checked);
  return `<li>${body}</li>\n`;
}

const alignAttribute = (align: string | null) => (align ? ` align="${align}"` : '');

function blockHtml(block: Block): string {
  switch (block.type) {
    case 'paragraph':
      return `<p>${inlineHtml(block.content)}</p>\n`;
    case 'heading':
      return `<h${block.level}>${inlineHtml(block.content)}</h${block.level}>\n`;
    case 'quote':
      return `<blockquote>\n${blocksHtml(block.blocks)}</blockquote>\n`;
    case 'list': {
      const tag = block.ordered ? 'ol' : 'ul';
      const start = block.ordered && block.start !== 1 ? ` start="${block.start}"` : '';
      return `<${tag}${start}>\n${block.items.map((item) => itemHtml(item, block.loose)).join('')}</${tag}>\n`;
    }
    case 'code': {
      const language = /^\S*/.exec(block.info)![0];
      const info = block.info ? ` data-info="${escapeAttribute(block.info)}"` : '';
      const className = language ? ` class="language-${escapeAttribute(language)}"` : '';
      return `<pre${info}><code${className}>${escapeAllHtml(block.text)}</code></pre>\n`;
    }
    case 'table': {
      const cells = (row: Inline[][], tag: string) =>
        `<tr>\n${row.map((cell, i) => `<${tag}${alignAttribute(block.align[i] ?? null)}>${inlineHtml(cell)}</${tag}>\n`).join('')}</tr>\n`;
      const body = block.rows.length ? `<tbody>${block.rows.map((row) => cells(row, 'td')).join('')}</tbody>` : '';
      return `<table>\n<thead>\n${cells(block.header, 'th')}</thead>\n${body}</table>\n`;
    }
    case 'rule':
      return RULE.html(block.color) + '\n';
    case 'html':
      return RAW.surface(block.source, true) + '\n';
    case 'attachment':
      return ATTACHMENT.surface(block) + '\n';
  }
}

function blocksHtml(blocks: Block[]): string {
  return blocks.map(blockHtml).join('');
}

/** The surface HTML of a note. */
export function toSurface(note: Note): string {
  return blocksHtml(note);
}
