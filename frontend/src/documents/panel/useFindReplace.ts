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

export function useFindReplace(surfaceRef: RefObject<HTMLDivElement>, edited: () => void): FindReplace {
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
      groups.current = markMatches(surface, text);
      setActiveMatch(groups.current, 0);
      setMatch({ current: 0, count: groups.current.length });
    },
    [surfaceRef],
  );

  useEffect(() => {
    if (findOpen) search(findText);
  }, [findOpen, findText, search]);

  const closeFind = () => {
    setFindOpen(false);
    if (surfaceRef.current) clearFindMarks(surfaceRef.current);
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
    replaceGroup(list[index], replaceText);
    list.splice(index, 1);
    const current = Math.min(index, Math.max(0, list.length - 1));
    setActiveMatch(list, current);
    setMatch({ current, count: list.length });
    edited();
  };

  const replaceAll = () => {
    for (const group of groups.current) replaceGroup(group, replaceText);
    groups.current = [];
    setMatch({ current: 0, count: 0 });
    surfaceRef.current?.normalize();
    edited();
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
