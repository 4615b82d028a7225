// The document page and the social and staff pages are fetched when first shown, not with the page.
import { render, screen } from '@testing-library/react';
import type { ComponentType } from 'react';
import { describe, expect, it, vi } from 'vitest';

const loaded = vi.hoisted(() => new Set<string>());
vi.mock('./documents/DocumentPageMount', () => {
  loaded.add('DocumentPage');
  return { DocumentPage: () => 'DocumentPage shown' };
});
vi.mock('./social/FounderUpdatesFeed', () => {
  loaded.add('FounderUpdatesFeed');
  return { FounderUpdatesFeed: () => 'FounderUpdatesFeed shown' };
});
vi.mock('./social/NotificationsPage', () => {
  loaded.add('NotificationsPage');
  return { NotificationsPage: () => 'NotificationsPage shown' };
});
vi.mock('./social/UpdatesProfileModal', () => {
  loaded.add('UpdatesProfileModal');
  return { UpdatesProfileModal: () => 'UpdatesProfileModal shown' };
});
vi.mock('./social/AdminConsole', () => {
  loaded.add('AdminConsole');
  return { AdminConsole: () => 'AdminConsole shown' };
});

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
