import { SIDEBARS, type SidebarCategory } from './categories';

export interface TopicSidebarProps {
  category: SidebarCategory;
  activeSelection: string | null;
  onSelect: (topic: string | null) => void;
}

/** The topic list of one sidebar category: the all row, then each topic in table order. */
export function TopicSidebar({ category, activeSelection, onSelect }: TopicSidebarProps) {
  const sidebar = SIDEBARS[category];
  return (
    <aside className="sports-sidebar" aria-label={sidebar.label}>
      <button
        type="button"
        className="sports-sidebar__row sports-sidebar__row--all"
        aria-pressed={activeSelection === null}
        onClick={() => onSelect(null)}
      >
        {sidebar.allLabel}
      </button>
      {sidebar.topics.map((topic) => {
        const selected = activeSelection === topic.name;
        const dimmed = activeSelection !== null && !selected;
        return (
          <button key={topic.name} type="button" className="sports-sidebar__row" aria-pressed={selected} onClick={() => onSelect(topic.name)}>
            <span className={`sports-sidebar__glyph${dimmed ? ' sports-sidebar__glyph--dim' : ''}`} aria-hidden="true">
              ▸
            </span>
            {topic.name}
          </button>
        );
      })}
    </aside>
  );
}
