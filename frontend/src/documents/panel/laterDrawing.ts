// A long note is drawn in parts: its first screens at once, so that it is open and takes keys
// before its end is laid out, then, once that frame is shown, the rest a part a task. Keys are
// taken between the tasks, and the engine lays out what the tasks drew since its last frame in
// one go (a part a frame instead cost the engine a frame's fixed work for each part: several
// seconds more at 1 MB). The blocks not drawn yet are always the
// note's last ones, after every drawn block, and the note model holds them all along: a save, an
// undo or a count never sees a partial note. Whatever needs the whole drawing draws the rest at
// once first.
import { toSurface, type Block } from '../format';

/** Surface HTML drawn at once when a note opens: a few screens of text. */
export const FIRST_PART = 24_000;
/** Surface HTML drawn in one later task, a few milliseconds of script, so that keys go on meanwhile. */
export const LATER_PART = 24_000;

export interface Part {
  blocks: Block[];
  /** Each block's surface HTML (before sanitising). */
  html: string[];
  /** The characters of that HTML. */
  size: number;
}

/** The blocks from `from` on whose surface HTML makes up about `size` characters (at least one). */
export function takePart(blocks: readonly Block[], from: number, size: number): Part {
  const part: Part = { blocks: [], html: [], size: 0 };
  for (let i = from; i < blocks.length && (part.size < size || !part.blocks.length); i++) {
    const html = toSurface([blocks[i]]);
    part.blocks.push(blocks[i]);
    part.html.push(html);
    part.size += html.length;
  }
  return part;
}

export class LaterDrawing {
  private rest: readonly Block[] = [];
  private next = 0;
  private frame: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private waiting: (() => void)[] = [];

  /** `draw` puts a part's drawing after the surface's last drawn block. */
  constructor(private draw: (part: Part) => void) {}

  /** The blocks not drawn yet, in order. */
  get pending(): readonly Block[] {
    return this.next < this.rest.length ? this.rest.slice(this.next) : [];
  }

  get drawing(): boolean {
    return this.next < this.rest.length;
  }

  /** Draws `rest`, the blocks after those drawn, in later tasks; anything left from before is dropped. */
  start(rest: readonly Block[]): void {
    this.cancel();
    this.rest = rest;
    this.next = 0;
    // The frame that shows the first screens comes first.
    if (rest.length) {
      this.frame = requestAnimationFrame(() => {
        this.frame = null;
        this.schedule();
      });
    } else this.settle();
  }

  /** Draws everything left now. */
  finish(): void {
    if (!this.drawing) return;
    this.cancelFrame();
    const part = takePart(this.rest, this.next, Infinity);
    this.next = this.rest.length;
    this.draw(part);
    this.settle();
  }

  /** Nothing more is drawn: the surface shows the note another way now (or none). */
  cancel(): void {
    this.cancelFrame();
    this.rest = [];
    this.next = 0;
    this.settle();
  }

  /** Resolves once nothing is left to draw. */
  whenDrawn(): Promise<void> {
    return this.drawing ? new Promise((resolve) => this.waiting.push(resolve)) : Promise.resolve();
  }

  private schedule(): void {
    this.timer = setTimeout(() => {
      this.timer = null;
      const part = takePart(this.rest, this.next, LATER_PART);
      this.next += part.blocks.length;
      this.draw(part);
      if (this.drawing) this.schedule();
      else this.settle();
    }, 0);
  }

  private cancelFrame(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private settle(): void {
    const waiting = this.waiting;
    this.waiting = [];
    for (const resolve of waiting) resolve();
  }
}
