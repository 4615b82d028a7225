import type { ReactNode } from 'react';
import { media } from '../design';
import { TitleBar } from './TitleBar';

/** The main application's title bar: the brand mark and, in the tabs host, the market ticker. */
export function MainTitleBar({ ticker }: { ticker?: ReactNode }) {
  return (
    <TitleBar
      leadingSlot={<img className="titlebar__brand" src={media.brandHome} alt="" aria-hidden="true" draggable={false} />}
      tabsSlot={ticker ?? <div className="titlebar__ticker" />}
    />
  );
}
