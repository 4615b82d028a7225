import { act, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { describe, expect, it } from 'vitest';
import { useDialogLayer, useDismissableLayer } from './layers';

// A dialog with a menu in it, and a button of the page behind both.
function Page({ log }: { log: string[] }) {
  const [dialog, setDialog] = useState(false);
  const [menu, setMenu] = useState(false);
  const dialogRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  useDialogLayer(dialog, () => (log.push('dialog'), setDialog(false)), dialogRef);
  useDismissableLayer(menu, () => (log.push('menu'), setMenu(false)), { parts: [menuRef] });
  return (
    <>
      <button type="button" onClick={() => setDialog(true)}>
        Open dialog
      </button>
      {dialog && (
        <div className="backdrop" data-testid="backdrop">
          <div ref={dialogRef} role="dialog" aria-label="Dialog">
            <button type="button">First</button>
            <div ref={menuRef}>
              <button type="button" aria-expanded={menu} onClick={() => setMenu((open) => !open)}>
                Menu
              </button>
              {menu && (
                <div role="menu">
                  <button type="button" role="menuitem">
                    Entry
                  </button>
                </div>
              )}
            </div>
            <button type="button">Last</button>
          </div>
        </div>
      )}
    </>
  );
}

function openBoth(log: string[]) {
  render(<Page log={log} />);
  const opener = screen.getByRole('button', { name: 'Open dialog' });
  opener.focus();
  fireEvent.click(opener);
  fireEvent.click(screen.getByRole('button', { name: 'Menu' }));
  expect(screen.getByRole('menu')).toBeInTheDocument();
  return opener;
}

describe('layers', () => {
  const ways: { name: string; act: () => void }[] = [
    { name: 'Escape', act: () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' }) },
    { name: 'a press outside', act: () => fireEvent.mouseDown(screen.getByTestId('backdrop')) },
  ];
  it.each(ways)('$name closes the newest layer alone, then the one under it', ({ act: dismiss }) => {
    const log: string[] = [];
    const opener = openBoth(log);
    act(dismiss);
    expect(log).toEqual(['menu']);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    act(dismiss);
    expect(log).toEqual(['menu', 'dialog']);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('a press inside a layer, or on the control that opens it, keeps it; the menu button toggles', () => {
    const log: string[] = [];
    openBoth(log);
    fireEvent.mouseDown(screen.getByRole('menuitem'));
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Menu' }));
    expect(log).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Menu' }));
    expect(screen.queryByRole('menu')).toBeNull();
    // A press in the dialog outside the closed menu is the dialog's own.
    fireEvent.mouseDown(screen.getByRole('button', { name: 'First' }));
    expect(log).toEqual([]);
  });

  it('the focus leaving a menu closes it; a dialog keeps the focus and Tab goes round inside it', () => {
    const log: string[] = [];
    const opener = openBoth(log);
    act(() => screen.getByRole('button', { name: 'Last' }).focus());
    expect(log).toEqual(['menu']);
    // The dialog is the newest now: the focus sent outside comes back, and Tab wraps.
    act(() => opener.focus());
    expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true);
    act(() => screen.getByRole('button', { name: 'Last' }).focus());
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'First' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Last' }));
    expect(log).toEqual(['menu']);
  });

  it('a layer underneath takes Escape only once every other layer is closed, whenever it came', () => {
    const log: string[] = [];
    function Underneath() {
      useDismissableLayer(true, () => log.push('back'), { underneath: true });
      return null;
    }
    function Both() {
      const [back, setBack] = useState(false);
      return (
        <>
          <Page log={log} />
          <button type="button" onClick={() => setBack(true)}>
            Add the way back
          </button>
          {back && <Underneath />}
        </>
      );
    }
    render(<Both />);
    // The way back comes after the dialog, as a page's does when a dialog of its parts opens with it.
    fireEvent.click(screen.getByRole('button', { name: 'Open dialog' }));
    fireEvent.click(screen.getByRole('button', { name: 'Add the way back' }));
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(log).toEqual(['dialog', 'back']);
  });
});
