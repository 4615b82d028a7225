// The document page and the social and staff pages are fetched when first shown, not with the page.
import { render, screen } from '@testing-library/react';
import type { ComponentType } from 'react';
import { describe, expect, it, vi } from 'vitest';

const { loaded, standIn } = vi.hoisted(() => {
  const loaded = new Set<string>();
  // A module holding one view that draws its own name, noting when the module is loaded.
  const standIn = (name: string) => {
    loaded.add(name);
    return { [name]: () => `${name} shown` };
  };
  return { loaded, standIn };
});
vi.mock('./documents/DocumentPageMount', () => standIn('DocumentPage'));
vi.mock('./social/FounderUpdatesFeed', () => standIn('FounderUpdatesFeed'));
vi.mock('./social/NotificationsPage', () => standIn('NotificationsPage'));
vi.mock('./social/UpdatesProfileModal', () => standIn('UpdatesProfileModal'));
vi.mock('./social/AdminConsole', () => standIn('AdminConsole'));

import { DocumentPage } from './documents';
import { AdminConsole, FounderUpdatesFeed, NotificationsPage, UpdatesProfileModal } from './social';

// The stand-ins above take no properties.
const views = Object.entries({ DocumentPage, FounderUpdatesFeed, NotificationsPage, UpdatesProfileModal, AdminConsole }) as unknown as [
  string,
  ComponentType,
][];

describe('views fetched when first shown', () => {
  it('are not loaded with their group faces', () => {
    expect([...loaded]).toEqual([]);
  });

  it.each(views)('%s is loaded when it is shown', async (name, View) => {
    render(<View />);
    expect(await screen.findByText(`${name} shown`)).toBeInTheDocument();
    expect(loaded.has(name)).toBe(true);
  });
});
