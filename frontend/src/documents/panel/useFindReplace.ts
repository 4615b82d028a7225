// Find and replace over the surface's text: matches marked across node boundaries, one of them
// current, replaced one at a time or all at once.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { clearFindMarks, markMatches, replaceGroup, setActiveMatch } from '../editorDom';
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

export function useFindReplace(surfaceRef: RefObject<HTMLDivElement>, drawing: RefObject<FindSurface | null>): FindReplace {
  const [findOpen, setFindOpen] = useState(false);
  const [findText, setFindText] = useState('');
  const [replaceText, setReplaceText] = useState('');
  const groups = useRef<HTMLElement[][]>([]);
  const [match, setMatch] = useState({ current: 0, count: 0 });
  useEscapeLayer(findOpen, () => closeFind());

  const search = useCallback(
    (text: string) => {
      const surface = surfaceRef.current;
      if (!surface) return;
      const mark = () => markMatches(surface, text);
      groups.current = drawing.current ? drawing.current.quietly(mark) : mark();
      setActiveMatch(groups.current, 0);
      setMatch({ current: 0, count: groups.current.length });
    },
    [surfaceRef, drawing],
  );

  useEffect(() => {
    if (findOpen) search(findText);
  }, [findOpen, findText, search]);

  const closeFind = () => {
    setFindOpen(false);
    const surface = surfaceRef.current;
    if (surface) drawing.current?.quietly(() => clearFindMarks(surface));
    groups.current = [];
    setMatch({ current: 0, count: 0 });
  };

  const move = (step: 1 | -1) => {
    const count = groups.current.length;
    if (count === 0) {
      if (findText.trim()) search(findText);
      return;
    }
    const current = (match.current + step + count) % count;
    setActiveMatch(groups.current, current);
    setMatch({ current, count });
  };

  const replaceOne = () => {
    const list = groups.current;
    if (list.length === 0) return;
    const index = Math.min(match.current, list.length - 1);
    drawing.current?.editDrawing(() => replaceGroup(list[index], replaceText));
    // The blocks drawn again lost their marks: the matches are marked anew, the next one current.
    const surface = surfaceRef.current;
    const again = surface && drawing.current ? drawing.current.quietly(() => (clearFindMarks(surface), markMatches(surface, findText))) : [];
    groups.current = again;
    const current = Math.min(index, Math.max(0, again.length - 1));
    setActiveMatch(again, current);
    setMatch({ current, count: again.length });
  };

  const replaceAll = () => {
    const all = groups.current;
    drawing.current?.editDrawing(() => {
      for (const group of all) replaceGroup(group, replaceText);
    });
    groups.current = [];
    setMatch({ current: 0, count: 0 });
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
