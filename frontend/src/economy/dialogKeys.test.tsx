import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeCatalogue } from '../markets/testing/fakeCatalogue';
import { marketRow } from '../markets/testing/marketRow';
import { marketOutcomeOptions } from '../markets';
import { hosted } from './testing/fakeHosted';

vi.mock('../backend/supabaseClient', async () => (await import('./testing/fakeHosted')).supabaseModule);

const { StakeDialog } = await import('./StakeDialog');
const { ZorvaStore } = await import('./ZorvaStore');

const market = marketRow({ id: 'm-1', external_id: '501', title: 'Will it rain?' });

// A page with the dialog's opener behind it, as a card or the header holds it.
function Page({ dialog, closes }: { dialog: (open: boolean, close: () => void) => ReactNode; closes: string[] }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Opener
      </button>
      {dialog(open, () => {
        closes.push('closed');
        setOpen(false);
      })}
    </>
  );
}

const dialogs: { name: string; label: RegExp; dialog: (open: boolean, close: () => void) => ReactNode }[] = [
  {
    name: 'the stake dialog',
    label: /^Stake position$/,
    dialog: (open, close) => (
      <StakeDialog
        open={open}
        userId="u1"
        event={market}
        marketOptions={marketOutcomeOptions(market)}
        initialOutcome="YES"
        gammaMarketId={null}
        avatarUrl={null}
        displayLabel="ann"
        onClose={close}
        onToast={() => undefined}
      />
    ),
  },
  {
    name: 'the store',
    label: /^Buy ZORVA/,
    dialog: (open, close) => <ZorvaStore open={open} onClose={close} onToast={() => undefined} zorvaBalance={100} polyPortfolioExposure={0} />,
  },
];

beforeEach(() => {
  hosted.reset();
  installFakeCatalogue(() => []);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('dialogs and the keyboard', () => {
  it.each(dialogs)('$name takes the focus, one Escape closes it, and the focus goes back to its opener', async ({ label, dialog }) => {
    const closes: string[] = [];
    render(<Page dialog={dialog} closes={closes} />);
    const opener = screen.getByRole('button', { name: 'Opener' });
    opener.focus();
    fireEvent.click(opener);
    const shown = await screen.findByRole('dialog', { name: label });
    expect(shown.contains(document.activeElement)).toBe(true);
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    });
    expect(screen.queryByRole('dialog', { name: label })).toBeNull();
    expect(closes).toEqual(['closed']);
    expect(document.activeElement).toBe(opener);
    // Closed, a further Escape is the page's own again.
    await act(async () => {
      fireEvent.keyDown(document.body, { key: 'Escape' });
    });
    expect(closes).toEqual(['closed']);
  });

  it('Escape closes the newest dialog only: the store opened over the stake dialog goes first', async () => {
    const closes: string[] = [];
    function Both() {
      const [store, setStore] = useState(true);
      const [stake, setStake] = useState(true);
      return (
        <>
          {dialogs[0].dialog(stake, () => (closes.push('stake'), setStake(false)))}
          {store && <ZorvaStore open onClose={() => (closes.push('store'), setStore(false))} onToast={() => undefined} zorvaBalance={100} polyPortfolioExposure={0} />}
        </>
      );
    }
    render(<Both />);
    await screen.findByRole('dialog', { name: /^Stake position$/ });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(closes).toEqual(['store']);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(closes).toEqual(['store', 'stake']);
  });
});
