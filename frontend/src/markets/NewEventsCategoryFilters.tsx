import { FILTERABLE_CATEGORIES } from './categories';

export const NEW_FILTERS_KEY_PREFIX = 'zorva.polyNewHomeCategoryEnabled:v1:';

export type CategorySwitches = Record<string, boolean>;

export const allSwitches = (on: boolean): CategorySwitches => Object.fromEntries(FILTERABLE_CATEGORIES.map((category) => [category, on]));

export const newFiltersKey = (userId: string | null | undefined) => `${NEW_FILTERS_KEY_PREFIX}${userId?.trim() || 'anon'}`;

/** A missing or non-boolean switch reads as on; an unreadable value as all on. */
export function readCategorySwitches(userId: string | null | undefined): CategorySwitches {
  const switches = allSwitches(true);
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(newFiltersKey(userId)) ?? 'null');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return switches;
    for (const category of FILTERABLE_CATEGORIES) {
      const value = (parsed as Record<string, unknown>)[category];
      if (typeof value === 'boolean') switches[category] = value;
    }
  } catch {
    // All on.
  }
  return switches;
}

export function saveCategorySwitches(userId: string | null | undefined, switches: CategorySwitches): void {
  try {
    localStorage.setItem(newFiltersKey(userId), JSON.stringify(switches));
  } catch {
    // The switches still apply for this visit.
  }
}

export function NewEventsCategoryFilters({ switches, onChange }: { switches: CategorySwitches; onChange: (next: CategorySwitches) => void }) {
  const allOn = FILTERABLE_CATEGORIES.every((category) => switches[category] !== false);
  return (
    <div className="poly-new-filters" role="group" aria-label="Filter new events by category">
      {FILTERABLE_CATEGORIES.map((category) => (
        <label key={category} className="poly-new-filters__item">
          <input
            type="checkbox"
            checked={switches[category] !== false}
            onChange={(event) => onChange({ ...switches, [category]: event.target.checked })}
          />
          {category.toUpperCase()}
        </label>
      ))}
      <button
        type="button"
        className="poly-new-filters__bulk"
        aria-label={allOn ? 'Uncheck all category filters' : 'Check all category filters'}
        onClick={() => onChange(allSwitches(!allOn))}
      >
        {allOn ? 'UNCHECK ALL' : 'CHECK ALL'}
      </button>
    </div>
  );
}
