// Find and replace over the surface's text: matches marked line by line (through inline marks,
// never across a line or a block), one of them current, replaced one at a time or all at once.
// A search runs after the key that asked for it, a few blocks at a time, and the next key cancels
// it, so that typing in the fields never waits on a long note.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { replaceGroup, setActiveMatch } from '../editorDom';
import { FIND_CLASS } from '../format/forms';
import { foldNeedle, markIn, stillMatches, unmark } from './findMatches';
import { useEscapeLayer } from '../../shell';

export interface FindReplace {
  findOpen: boolean;
  openFind: () => void;
  closeFind: () => void;
  findText: string;
  setFindText: (text: string) => void;
  replaceText: string;
  setReplaceText: (text: string) => void;
  match: { current: number; count: number };
  search: (text: string) => void;
  move: (step: 1 | -1) => void;
  replaceOne: () => void;
  replaceAll: () => void;
}

export interface FindSurface {
  /** A change of the drawing that is no edit (the marks of the matches). */
  quietly: <T>(change: () => T) => T;
  /** A change of the drawing as one edit, read back into the note at once. */
  editDrawing: (change: () => void) => void;
}

/** How long one run of a search may hold the page, and the pause after it in which keys are taken. */
const SLICE_MS = 4;
const PAUSE_MS = 8;
/** A search starts once the keys pause this long: while they come, each costs only itself. */
const START_MS = 100;

interface Search {
  needle: string;
  /** The top-level nodes as they stood when the search began; `next` is the first not searched. */
  blocks: Node[];
  next: number;
  groups: HTMLElement[][];
  timer: ReturnType<typeof setTimeout> | null;
}

export function useFindReplace(surfaceRef: RefObject<HTMLDivElement>, drawing: RefObject<FindSurface | null>): FindReplace {
  const [findOpen, setFindOpen] = useState(false);
  const [findText, setFindText] = useState('');
  const [replaceText, setReplaceText] = useState('');
  const [match, setMatch] = useState({ current: 0, count: 0 });
  const groups = useRef<HTMLElement[][]>([]);
  const current = useRef(0);
  const needle = useRef('');
  const running = useRef<Search | null>(null);
  /** The top-level nodes whose marks are those of the last search. */
  const searched = useRef(new WeakSet<Node>());
  useEscapeLayer(findOpen, () => closeFind());

  const quietly = useCallback(<T,>(change: () => T): T => (drawing.current ? drawing.current.quietly(change) : change()), [drawing]);

  const show = useCallback((list: HTMLElement[][], index: number, scroll = true) => {
    groups.current = list;
    current.current = index;
    if (scroll) setActiveMatch(list, index);
    setMatch({ current: index, count: list.length });
  }, []);

  const cancel = useCallback(() => {
    const job = running.current;
    if (job?.timer != null) clearTimeout(job.timer);
    running.current = null;
  }, []);

  /** Runs the search on, for a slice of time or (`all`) to its end. */
  const advance = useCallback(
    (job: Search, all: boolean) => {
      const surface = surfaceRef.current;
      if (!surface || running.current !== job) return;
      job.timer = null;
      const started = performance.now();
      const hadAny = job.groups.length > 0;
      quietly(() => {
        while (job.next < job.blocks.length && (all || performance.now() - started < SLICE_MS)) {
          const block = job.blocks[job.next++];
          if (block.parentNode !== surface) continue;
          job.groups.push(...markIn(block, job.needle));
          searched.current.add(block);
        }
        // The first match shows as soon as it is found.
        if (!hadAny && job.groups.length) setActiveMatch(job.groups, 0);
      });
      // The count shows once it is whole.
      if (job.next >= job.blocks.length) {
        running.current = null;
        show(job.groups, 0, false);
      } else job.timer = setTimeout(() => advance(job, false), PAUSE_MS);
    },
    [surfaceRef, quietly, show],
  );

  /** A search in hand ends now (before a move or a replace acts on its matches). */
  const finish = useCallback(() => {
    if (running.current) advance(running.current, true);
  }, [advance]);

  const clearMarks = useCallback(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const tops = new Set<Node>();
    for (const mark of Array.from(surface.querySelectorAll(`mark.${FIND_CLASS}`))) {
      let top: Node = mark;
      while (top.parentNode && top.parentNode !== surface) top = top.parentNode;
      tops.add(top);
    }
    quietly(() => tops.forEach(unmark));
  }, [surfaceRef, quietly]);

  const search = useCallback(
    (text: string, wait = 0) => {
      cancel();
      const surface = surfaceRef.current;
      if (!surface) return;
      needle.current = foldNeedle(text);
      searched.current = new WeakSet();
      if (!needle.current) {
        clearMarks();
        show([], 0, false);
        return;
      }
      const job: Search = { needle: needle.current, blocks: Array.from(surface.childNodes), next: 0, groups: [], timer: null };
      running.current = job;
      job.timer = setTimeout(() => advance(job, false), wait);
    },
    [surfaceRef, cancel, clearMarks, show, advance],
  );

  useEffect(() => {
    if (findOpen) search(findText, START_MS);
  }, [findOpen, findText, search]);
  useEffect(() => cancel, [cancel]);

  const closeFind = () => {
    cancel();
    setFindOpen(false);
    clearMarks();
    groups.current = [];
    setMatch({ current: 0, count: 0 });
  };

  const move = (step: 1 | -1) => {
    finish();
    const count = groups.current.length;
    if (count === 0) {
      if (findText.trim()) {
        search(findText);
        finish();
      }
      return;
    }
    show(groups.current, (current.current + step + count) % count);
  };

  /** The matches again where blocks were drawn anew since they were searched; the others keep theirs. */
  const refresh = (): HTMLElement[][] => {
    const surface = surfaceRef.current;
    if (!surface) return [];
    const byBlock = new Map<Node, HTMLElement[][]>();
    for (const group of groups.current) {
      if (!stillMatches(group, needle.current, surface)) continue;
      let top: Node = group[0];
      while (top.parentNode && top.parentNode !== surface) top = top.parentNode;
      byBlock.set(top, [...(byBlock.get(top) ?? []), group]);
    }
    return quietly(() =>
      Array.from(surface.childNodes).flatMap((block) => {
        if (searched.current.has(block)) return byBlock.get(block) ?? [];
        searched.current.add(block);
        return markIn(block, needle.current);
      }),
    );
  };

  const replaceOne = () => {
    finish();
    const surface = surfaceRef.current;
    const list = groups.current;
    if (!surface || list.length === 0) return;
    const index = Math.min(current.current, list.length - 1);
    const group = list[index];
    if (stillMatches(group, needle.current, surface)) {
      let top: Node = group[0];
      while (top.parentNode && top.parentNode !== surface) top = top.parentNode;
      // Its block is drawn again without marks: it is searched again below.
      searched.current.delete(top);
      drawing.current?.editDrawing(() => replaceGroup(group, replaceText));
    }
    const again = refresh();
    show(again, Math.min(index, Math.max(0, again.length - 1)));
  };

  const replaceAll = () => {
    finish();
    const surface = surfaceRef.current;
    if (!surface) return;
    // Only what still reads as the match is replaced, all of it as one step of the editor's undo.
    const all = groups.current.filter((group) => stillMatches(group, needle.current, surface));
    if (all.length) drawing.current?.editDrawing(() => all.forEach((group) => replaceGroup(group, replaceText)));
    show([], 0, false);
  };

  return {
    findOpen,
    openFind: () => setFindOpen(true),
    closeFind,
    findText,
    setFindText,
    replaceText,
    setReplaceText,
    match,
    search,
    move,
    replaceOne,
    replaceAll,
  };
}
