// The currency store: packs with a net-worth preview, and the ten levels with the member's progress.
import { useEffect, useRef, useState } from 'react';
import { copyText, useDialogLayer } from '../shell';
import { PictureOrLetter } from '../design';
import { formatZorvaDollars } from './currency';
import { X } from './icons';
import { computeNetWorth, RANK_NAMES, RANK_THRESHOLDS, rankForNetWorth } from './netWorth';
import { CheckoutPageError, STORE_TIERS, startTierCheckout, tierKey, wholeUsd, type StoreTier } from './store';
import './economy.css';

export type StoreView = 'deposit' | 'levels';

export const CHECKOUT_ADDRESS_WAY_ON = 'Open this address in a browser to pay:';
export const COPY_ADDRESS = 'Copy address';
export const ADDRESS_COPIED = 'Copied';
export const ADDRESS_NOT_COPIED = 'Could not copy: select the address and copy it.';

export interface ZorvaStoreProps {
  open: boolean;
  onClose: () => void;
  onToast: (text: string) => void;
  zorvaBalance: number | null;
  polyPortfolioExposure: number | null;
  avatarUrl?: string | null;
  avatarLabel?: string;
  initialStoreView?: StoreView;
}

const EXTRAS: Record<number, { banner?: string; ribbon?: string }> = {
  100: { banner: 'MOST PURCHASED' },
  1000: { ribbon: 'BILLIONAIRE' },
  2500: { ribbon: 'TRILLIONAIRE' },
};

/** Net worth after buying a pack: balance plus the pack, with the exposure; null without balance or pack. */
export function previewNetWorth(balance: number | null, exposure: number | null, tier: StoreTier | null): number | null {
  if (balance === null || !tier) return null;
  return computeNetWorth(Math.floor(balance + tier.zorvaAmount), exposure ?? 0);
}

export function ZorvaStore(props: ZorvaStoreProps) {
  const { open, initialStoreView, zorvaBalance, polyPortfolioExposure, onToast } = props;
  const [view, setView] = useState<'buy' | 'levels'>('buy');
  const [preview, setPreview] = useState<StoreTier | null>(null);
  const [starting, setStarting] = useState<number | null>(null);
  // A purchase page nothing on this desktop could open: its address, offered to take elsewhere.
  const [unopened, setUnopened] = useState<{ message: string; address: string } | null>(null);
  const [copied, setCopied] = useState<boolean | null>(null);
  const addressField = useRef<HTMLInputElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogLayer(open, props.onClose, dialogRef);

  useEffect(() => {
    if (!open) return;
    setPreview(null);
    setUnopened(null);
    setView(initialStoreView === 'levels' ? 'levels' : 'buy');
  }, [open, initialStoreView]);

  if (!open) return null;

  const label = props.avatarLabel || 'Account';
  const netWorth = zorvaBalance === null ? null : computeNetWorth(zorvaBalance, polyPortfolioExposure ?? 0);
  const newNetWorth = previewNetWorth(zorvaBalance, polyPortfolioExposure, preview);
  const currentRank = netWorth === null ? null : rankForNetWorth(netWorth);
  const newRank = newNetWorth === null ? null : rankForNetWorth(newNetWorth);
  const levels = view === 'levels';

  const pay = async (tier: StoreTier) => {
    if (starting !== null) return;
    setStarting(tier.priceUsd);
    setUnopened(null);
    try {
      const outcome = await startTierCheckout(tier.priceUsd);
      if (outcome === 'no_url') {
        onToast(
          `Whop checkout not configured for ${wholeUsd(tier.priceUsd)}. Set WHOP_DEPOSIT_USD_${tier.priceUsd} to a checkout address in the build settings.`,
        );
      }
    } catch (error) {
      onToast((error instanceof Error && error.message) || 'Could not start the Whop checkout. Try again in a moment.');
      if (error instanceof CheckoutPageError && error.address) {
        setCopied(null);
        setUnopened({ message: error.message, address: error.address });
      }
    } finally {
      setStarting(null);
    }
  };

  const copyAddress = async () => {
    if (!unopened) return;
    const done = await copyText(unopened.address);
    setCopied(done);
    // Selected, the address is one key press from the clipboard when the copy was refused.
    if (!done) addressField.current?.select();
  };

  const levelValue = (rank: string | null) =>
    rank ? (
      <span className="zorva-store-data-val zorva-store-data-val--level">{rank}</span>
    ) : (
      <span className="zorva-store-data-val zorva-store-data-val--dim">—</span>
    );

  const closeButton = (
    <button type="button" className="zorva-store-close" aria-label="Close" onClick={props.onClose}>
      <X size={16} aria-hidden="true" />
    </button>
  );

  return (
    <div className="zorva-store-overlay">
      <div
        ref={dialogRef}
        className="zorva-store-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={levels ? 'Bunker level tiers and net worth ranges' : 'Buy ZORVA — purchase packs and level net worth'}
      >
        {!levels && (
          <div className="zorva-store-heading">
            <h2 className="zorva-store-heading__title">Buy ZORVA</h2>
            {closeButton}
          </div>
        )}
        <div className="zorva-store-head">
          <PictureOrLetter
            className="zorva-store-avatar"
            src={props.avatarUrl}
            alt={`${label} profile`}
            referrerPolicy="no-referrer"
            fallback={
              <span className="zorva-store-avatar zorva-store-avatar--initial" role="img" aria-label={`${label} profile`}>
                {(label.trim()[0] ?? '?').toUpperCase()}
              </span>
            }
          />
          <dl className="zorva-store-data" aria-label={levels ? 'Account summary' : 'Net worth preview'}>
            <div>
              <dt>Net worth:</dt>
              <dd className="zorva-store-data-val">{netWorth === null ? '—' : formatZorvaDollars(netWorth)}</dd>
            </div>
            {levels ? (
              <div>
                <dt>Level:</dt>
                <dd>{levelValue(currentRank?.rank ?? null)}</dd>
              </div>
            ) : (
              <>
                <div>
                  <dt>Payment:</dt>
                  <dd className="zorva-store-data-val">{preview ? wholeUsd(preview.priceUsd) : '—'}</dd>
                </div>
                <div>
                  <dt>New net worth:</dt>
                  <dd className="zorva-store-data-val">{newNetWorth === null ? '—' : formatZorvaDollars(newNetWorth)}</dd>
                </div>
                <div>
                  <dt>Level:</dt>
                  <dd>{levelValue(newRank?.rank ?? null)}</dd>
                </div>
              </>
            )}
          </dl>
          {levels && closeButton}
        </div>
        <div className="zorva-store-body">
          {!levels && unopened && (
            <div className="zorva-store-unopened" role="group" aria-label="Checkout address">
              <p className="zorva-store-unopened__text">
                {unopened.message} {CHECKOUT_ADDRESS_WAY_ON}
              </p>
              <div className="zorva-store-unopened__row">
                <input
                  ref={addressField}
                  className="fu-input mono zorva-store-unopened__address"
                  readOnly
                  value={unopened.address}
                  aria-label="Checkout address"
                  onFocus={(event) => event.currentTarget.select()}
                />
                <button type="button" className="btn" onClick={() => void copyAddress()}>
                  {copied ? ADDRESS_COPIED : COPY_ADDRESS}
                </button>
              </div>
              {copied === false && (
                <p className="zorva-store-unopened__text" role="status">
                  {ADDRESS_NOT_COPIED}
                </p>
              )}
            </div>
          )}
          {levels ? (
            <section aria-label="Level tier thresholds">
              <table className="zorva-store-levels">
                <thead>
                  <tr>
                    <th scope="col">LEVEL</th>
                    <th scope="col">NET WORTH RANGE</th>
                    <th scope="col">PATH</th>
                  </tr>
                </thead>
                <tbody>
                  {RANK_NAMES.map((name, index) => {
                    const level = index + 1;
                    const from = RANK_THRESHOLDS[index];
                    const to = index < 9 ? RANK_THRESHOLDS[index + 1] - 1 : null;
                    const you = currentRank?.level === level;
                    const reached = netWorth !== null && from <= netWorth;
                    const rowClass = you ? ' zorva-store-row--you' : reached ? ' zorva-store-row--tier-completed' : netWorth !== null ? ' zorva-store-row--await-unlock' : '';
                    return (
                      <tr key={name} className={`zorva-store-row${rowClass}`} aria-current={you ? 'true' : undefined}>
                        <td>
                          LEVEL {level} — {name}
                          {you ? ' (You)' : ''}
                        </td>
                        <td className="mono">{to === null ? `${formatZorvaDollars(from)}+` : `${formatZorvaDollars(from)} - ${formatZorvaDollars(to)}`}</td>
                        <td>
                          {netWorth === null ? (
                            <span title="Net worth loading">…</span>
                          ) : reached ? (
                            <span className="zorva-store-levels-badge zorva-store-levels-badge--completed">COMPLETED</span>
                          ) : (
                            '—'
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </section>
          ) : (
            <section className="zorva-store-tiers" aria-label="Purchase ZORVA tiers">
              {STORE_TIERS.map((tier) => {
                const extras = EXTRAS[tier.priceUsd] ?? {};
                const previewed = preview !== null && tierKey(preview) === tierKey(tier);
                const empire = tier.priceUsd >= 1000;
                const price = wholeUsd(tier.priceUsd);
                return (
                  <article
                    key={tierKey(tier)}
                    className={`zorva-store-power-card${empire ? ' zorva-store-power-card--empire' : ''}${previewed ? ' zorva-store-power-card--preview' : ''}`}
                    data-tier={tierKey(tier)}
                  >
                    {extras.banner && <span className="zorva-store-power-card__banner">{extras.banner}</span>}
                    {extras.ribbon && <span className="zorva-store-power-card__ribbon">{extras.ribbon}</span>}
                    <span className="zorva-store-power-card__amount mono">${tier.zorvaAmount.toLocaleString('en-US')}</span>
                    <span className="zorva-store-power-card__unit">ZORVA</span>
                    {tier.bonusLabel.trim() && <span className="zorva-store-power-card__bonus">{tier.bonusLabel}</span>}
                    <div className="zorva-store-power-card__actions">
                      <button
                        type="button"
                        className="zorva-store-power-card__preview"
                        onClick={() => {
                          if (zorvaBalance === null) onToast('Net worth data still loading — try preview again in a moment.');
                          else setPreview(tier);
                        }}
                      >
                        Preview
                      </button>
                      <button
                        type="button"
                        className={`zorva-store-power-card__deposit${previewed ? ' zorva-store-power-card__deposit--preview-jiggle' : ''}`}
                        aria-label={`Pay ${price}`}
                        disabled={starting !== null}
                        onClick={() => void pay(tier)}
                      >
                        {starting === tier.priceUsd ? 'Opening…' : `Pay ${price}`}
                      </button>
                    </div>
                  </article>
                );
              })}
            </section>
          )}
        </div>
      </div>
    </div>
  );
}
