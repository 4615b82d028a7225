// The recall list: one item expanded or edited at a time.
import { useEffect, useState } from 'react';
import { RecallItem } from './RecallItem';
import type { RecallItem as Recall } from './recallStore';

export interface RecallListProps {
  items: Recall[];
  emptyMessage: string;
  now: number;
  /** A change of this value collapses every item and ends editing. */
  resetKey?: unknown;
  onSave: (id: string, text: string, tag: string | null) => void;
  onDelete: (id: string) => void;
  onMoveToTasks: (item: Recall) => void;
}

export function RecallList({ items, emptyMessage, now, resetKey, onSave, onDelete, onMoveToTasks }: RecallListProps) {
  const [expanded, setExpanded] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  useEffect(() => {
    setExpanded(null);
    setEditing(null);
  }, [resetKey]);
  if (items.length === 0) return <p className="recall-list__empty">{emptyMessage}</p>;
  return (
    <ul className="recall-list">
      {items.map((item) => (
        <RecallItem
          key={item.id}
          item={item}
          now={now}
          expanded={expanded === item.id}
          editing={editing === item.id}
          onToggle={() => setExpanded((current) => (current === item.id ? null : item.id))}
          onStartEdit={() => setEditing(item.id)}
          onEndEdit={() => setEditing(null)}
          onSave={(text, tag) => onSave(item.id, text, tag)}
          onDelete={() => onDelete(item.id)}
          onMoveToTasks={() => onMoveToTasks(item)}
        />
      ))}
    </ul>
  );
}
