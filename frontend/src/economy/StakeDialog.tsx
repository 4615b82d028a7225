// The stake dialog: targets, the trade column and the market's comments.
import { useEffect, useRef, useState } from 'react';
import { isNoAnswer, NO_ANSWER, withTimeout } from '../backend';
import { PictureOrLetter } from '../design';
import {
  outcomeLabels,
  sideImageUrl,
  sidePricePct,
  type MarketEventRow,
  type MarketOutcomeOption,
  type Side,
} from '../markets';
import { dispatchPageEvent, isNetworkFailure, NETWORK_FAILURE, PageEvent, useDialogLayer } from '../shell';
import { formatZorvaAmount } from './currency';
import { fetchUserBalance, readUserBalance } from './gameBalances';
import { Plus, X } from './icons';
import { MarketCommentsPanel } from './MarketCommentsPanel';
import { ingestPolyStake, newStakeRequestKey } from './stakes';
import './economy.css';

export const STAKE_PRESETS = [1_000, 10_000, 100_000, 1_000_000] as const;
export const SHAKE_MS = 520;
/** How long a stake waits for the backend's answer, the session read before it included. */
export const STAKE_ANSWER_LIMIT_MS = 10_000;
/** After a stake without an answer, how long to wait between reads of the balance until one answers. */
export const STAKE_RECHECK_MS = 3_000;
export const STAKE_OUTCOME_UNKNOWN =
  'No answer from the backend yet: this stake may or may not have been placed. Balance and bet history show where it stands once the backend answers; placing the same stake again cannot place it twice.';
export const STAKE_OUTCOME_SHOWN = 'The backend answered: balance and bet history are as it has them now.';

export interface StakeDialogProps {
  open: boolean;
  userId: string | null;
  event: MarketEventRow | null;
  marketOptions: MarketOutcomeOption[];
  initialOutcome: Side | null;
  gammaMarketId: string | null;
  avatarUrl: string | null;
  displayLabel: string;
  onClose: () => void;
  onToast: (text: string) => void;
  onOpenDeposit?: () => void;
}

const grouped = (value: number) => value.toLocaleString('en-US', { maximumFractionDigits: 0 });

/** The largest stake the field reads: past it a number no longer keeps every digit typed. */
export const STAKE_MOST = Number.MAX_SAFE_INTEGER;

export const STAKE_DIGITS_ONLY = 'Digits only: a whole number of ZORVA, such as 1000.';
export const STAKE_NO_FRACTION = 'Whole ZORVA only: no decimal point.';
export const STAKE_AT_LEAST_ONE = 'The stake is at least 1 ZORVA.';
export const STAKE_TOO_LARGE = `The stake is at most ${grouped(STAKE_MOST)} ZORVA.`;

export type StakeReading = { amount: number; refusal: null } | { amount: null; refusal: string | null };

const WHOLE_AS_TYPED = /^(\d+|\d{1,3}(,\d{3})+)$/;

/**
 * The amount field's text as the member typed it: a whole number of ZORVA in digits (commas between
 * groups of three allowed), at least 1. Anything else is refused with the reason, never read as some
 * other number: `1e3` is neither 13 nor 1000, and `1.5` is not 1. Empty is neither.
 */
export function readStakeAmount(text: string): StakeReading {
  const cleaned = text.trim();
  if (!cleaned) return { amount: null, refusal: null };
  if (WHOLE_AS_TYPED.test(cleaned)) {
    const digits = cleaned.replace(/,/g, '');
    const value = Number(digits);
    if (value < 1) return { amount: null, refusal: STAKE_AT_LEAST_ONE };
    if (value > STAKE_MOST) return { amount: null, refusal: STAKE_TOO_LARGE };
    return { amount: value, refusal: null };
  }
  if (/^-[\d,.]*\d[\d,.]*$/.test(cleaned)) return { amount: null, refusal: STAKE_AT_LEAST_ONE };
  if (/^[\d,]*\.[\d,.]*$/.test(cleaned) && /\d/.test(cleaned)) return { amount: null, refusal: STAKE_NO_FRACTION };
  return { amount: null, refusal: STAKE_DIGITS_ONLY };
}

function compactDollars(value: number | null | undefined): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—';
  return `$${new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 1 }).format(value)}`;
}

const lineKey = (id: string | null | undefined) => id ?? '';

export function StakeDialog(props: StakeDialogProps) {
  const { open, userId, event, marketOptions, initialOutcome, gammaMarketId } = props;
  const [balance, setBalance] = useState<number | null>(null);
  const [amountText, setAmountText] = useState('');
  const [executing, setExecuting] = useState(false);
  const [side, setSide] = useState<Side>('YES');
  const [chosenLine, setChosenLine] = useState<string | null>(null);
  const [shaking, setShaking] = useState(false);
  // After a stake without an answer: its outcome is not known until the backend answers again.
  const [outcome, setOutcome] = useState<'unknown' | 'shown' | null>(null);
  const shakeLatch = useRef(false);
  const shakeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  // One key per stake attempt: pressing again after a failure repeats the same attempt, so a
  // stake the backend took while its answer was lost is not taken a second time.
  const attempt = useRef<{ what: string; key: string } | null>(null);

  const optionIds = marketOptions.map((option) => lineKey(option.gammaMarketId)).join('|');
  useEffect(() => {
    if (!open) return;
    const wanted = gammaMarketId ?? null;
    const listed = wanted !== null && marketOptions.some((option) => option.gammaMarketId === wanted);
    setChosenLine(listed ? wanted : (marketOptions[0]?.gammaMarketId ?? null));
    // The options are compared by their ids, not by the array's identity.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, event, optionIds, gammaMarketId]);

  useEffect(() => {
    if (!open) return;
    if (initialOutcome === 'YES' || initialOutcome === 'NO') setSide(initialOutcome);
    let current = true;
    setBalance(null);
    void fetchUserBalance(userId).then((row) => {
      if (current) setBalance(row ? row.balance : null);
    });
    return () => {
      current = false;
    };
  }, [open, initialOutcome, event, userId]);

  useEffect(() => {
    if (open) return;
    setAmountText('');
    setExecuting(false);
    setOutcome(null);
  }, [open]);

  // Reads the balance until the backend answers, then shows it and has the bet history read again.
  useEffect(() => {
    if (!open || outcome !== 'unknown') return;
    let current = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const read = () => {
      readUserBalance(userId).then(
        (row) => {
          if (!current) return;
          setBalance(row ? row.balance : null);
          dispatchPageEvent(PageEvent.balanceRefresh);
          setOutcome('shown');
        },
        () => {
          if (current) timer = setTimeout(read, STAKE_RECHECK_MS);
        },
      );
    };
    read();
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [open, outcome, userId]);

  const available = balance === null ? 0 : Math.max(0, Math.floor(balance));
  const { amount: parsed, refusal: amountNote } = readStakeAmount(amountText);
  const overBalance = balance !== null && parsed !== null && parsed > available;
  const canPlace = !executing && available >= 1 && parsed !== null && !overBalance;

  useEffect(() => {
    if (!overBalance) {
      shakeLatch.current = false;
      return;
    }
    if (shakeLatch.current) return;
    shakeLatch.current = true;
    setShaking(true);
    if (shakeTimer.current) clearTimeout(shakeTimer.current);
    shakeTimer.current = setTimeout(() => {
      shakeTimer.current = null;
      setShaking(false);
    }, SHAKE_MS);
  }, [overBalance]);
  useEffect(
    () => () => {
      if (shakeTimer.current) clearTimeout(shakeTimer.current);
    },
    [],
  );

  const shown = open && event !== null && (initialOutcome === 'YES' || initialOutcome === 'NO');
  const dialogRef = useRef<HTMLDivElement>(null);
  useDialogLayer(shown, props.onClose, dialogRef);

  if (!shown || !event) return null;

  const chosen = marketOptions.find((option) => lineKey(option.gammaMarketId) === lineKey(chosenLine)) ?? marketOptions[0] ?? null;
  const [yesLabel, noLabel] = outcomeLabels(event, chosen?.gammaMarketId ?? null);
  const sideLabel = side === 'YES' ? yesLabel : noLabel;
  const primary = chosen?.label.trim() || event.title;
  const secondary = chosen?.label.trim() && event.title && chosen.label.trim().toLowerCase() !== event.title.toLowerCase() ? event.title : null;
  const picture = sideImageUrl(event, side, chosen?.gammaMarketId ?? null);
  const implied = sidePricePct(event, side, chosen?.gammaMarketId ?? null);
  const description = (event.description ?? '').trim();
  const { onClose, onToast, onOpenDeposit } = props;

  const openDeposit = () => {
    onClose();
    onOpenDeposit?.();
  };

  const commit = async () => {
    const target = propsRef.current;
    if (!target.event || !target.userId) return;
    const amount = readStakeAmount(amountText).amount;
    if (amount === null) return onToast('Enter a whole-number stake ≥ 1.');
    if (balance !== null && amount > available) return onToast('Stake exceeds ZORVA balance.');
    setExecuting(true);
    setOutcome(null);
    try {
      const line = (chosen?.gammaMarketId ?? '').trim() || null;
      const what = JSON.stringify([target.userId, target.event.external_id, side, amount, line]);
      if (attempt.current?.what !== what) attempt.current = { what, key: newStakeRequestKey() };
      const answer = await withTimeout(
        ingestPolyStake({ market: target.event, side, amount, gammaMarketId: line, requestKey: attempt.current.key }),
        STAKE_ANSWER_LIMIT_MS,
        NO_ANSWER,
      );
      attempt.current = null;
      setBalance(answer.balance);
      dispatchPageEvent(PageEvent.balanceRefresh);
      onToast(`${sideLabel} — ${formatZorvaAmount(amount)} locked.`);
      onClose();
    } catch (error) {
      // The stake may have landed while its answer did not come: the attempt, and its key, stay.
      // A connection that failed is such a case too, and says so in words a member can act on.
      if (isNoAnswer(error)) setOutcome('unknown');
      else if (isNetworkFailure(error)) {
        onToast(NETWORK_FAILURE);
        setOutcome('unknown');
      } else onToast((error instanceof Error && error.message) || 'Stake failed.');
    } finally {
      setExecuting(false);
    }
  };

  const toggle = (which: Side, label: string) => (
    <button
      type="button"
      className={`poly-stake-side-toggle poly-stake-side-toggle--${which.toLowerCase()}${side === which ? ' poly-stake-side-toggle--active' : ''}`}
      aria-pressed={side === which}
      disabled={executing}
      onClick={() => setSide(which)}
    >
      {label}
    </button>
  );

  return (
    <div className="poly-stake-overlay">
      <div ref={dialogRef} className="poly-stake-shell poly-stake-shell--command" role="dialog" aria-modal="true" aria-label="Stake position">
        <button type="button" className="poly-stake-close" aria-label="Close" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
        <div className="poly-stake-col poly-stake-col--sidebar">
          <h3 className="poly-stake-col__head">TARGETS</h3>
          <div className="poly-stake-options" role="list" aria-label="Market choices">
            {marketOptions.map((option, index) => {
              const active = chosen !== null && lineKey(option.gammaMarketId) === lineKey(chosen.gammaMarketId);
              return (
                <div role="listitem" key={`${lineKey(option.gammaMarketId)}-${index}`}>
                  <button
                    type="button"
                    className={`poly-stake-option-btn${active ? ' poly-stake-option-btn--active' : ''}`}
                    aria-pressed={active}
                    onClick={() => setChosenLine(option.gammaMarketId)}
                  >
                    <span className="poly-stake-option-btn__label">{option.label}</span>
                    <span className="poly-stake-option-btn__pct">{option.yesPct}%</span>
                  </button>
                </div>
              );
            })}
          </div>
        </div>
        <div className="poly-stake-col poly-stake-col--trade">
          <div className="poly-stake-exec-meta">
            <span title="Line volume (Gamma)">VOL {compactDollars(chosen?.volume)}</span>
            <span aria-hidden="true">·</span>
            <span title="Listed YES edge for this line">LIST {chosen ? `${chosen.yesPct}%` : '—'}</span>
            <span aria-hidden="true">·</span>
            <span className={`poly-stake-exec-meta__status${event.is_active ? '' : ' poly-stake-exec-meta__status--muted'}`}>
              {event.is_active ? 'OPEN' : 'SETTLED'}
            </span>
          </div>
          <div className="poly-stake-headline">
            <PictureOrLetter
              className="poly-stake-headline__picture"
              src={picture}
              referrerPolicy="no-referrer"
              fallback={<span className="poly-stake-headline__picture poly-stake-headline__picture--initial">{(primary.trim()[0] ?? '').toUpperCase()}</span>}
            />
            <div className="poly-stake-headline__texts">
              <h2 className="poly-stake-headline__primary">{primary}</h2>
              {secondary && <p className="poly-stake-headline__secondary">{secondary}</p>}
            </div>
            {implied !== null && (
              <span className="poly-stake-headline__implied" aria-label={`${sideLabel} implied about ${Math.round(implied)} percent`}>
                {Math.round(implied)}%
              </span>
            )}
          </div>
          {description && (
            <div className="poly-stake-rules" role="region" aria-label="Market rules" tabIndex={0}>
              {description}
            </div>
          )}
          <div className="poly-stake-sides" role="group" aria-label="Pick side">
            {toggle('YES', yesLabel)}
            {toggle('NO', noLabel)}
          </div>
          <div className="poly-stake-balance">
            <span className="poly-stake-balance__label">AVAILABLE</span>
            <span className="poly-stake-balance__value mono">{balance === null ? '—' : formatZorvaAmount(balance)}</span>
            {onOpenDeposit && (
              <button type="button" className="poly-stake-fund" aria-label="Buy ZORVA" onClick={openDeposit}>
                <Plus size={12} aria-hidden="true" />
                FUND
              </button>
            )}
          </div>
          <div className="poly-stake-presets">
            {STAKE_PRESETS.map((preset) => (
              <button
                key={preset}
                type="button"
                className={`poly-stake-preset${parsed === preset ? ' poly-stake-preset--active' : ''}`}
                aria-pressed={parsed === preset}
                disabled={executing || available < preset}
                onClick={() => setAmountText(String(preset))}
              >
                +${grouped(preset)} ZORVA
              </button>
            ))}
          </div>
          <label className="poly-stake-amount__label" htmlFor="poly-stake-input">
            AMOUNT
          </label>
          <input
            id="poly-stake-input"
            className="poly-stake-amount__input mono"
            type="text"
            inputMode="numeric"
            autoComplete="off"
            disabled={executing}
            placeholder={available > 0 ? `max $${grouped(available)} ZORVA` : '—'}
            value={amountText}
            aria-describedby={amountNote ? 'poly-stake-input-note' : undefined}
            // Kept as typed: what is not a stake is refused beside the field, never rewritten into one.
            onChange={(e) => setAmountText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
              e.preventDefault();
              // As PLACE BET would: only when it is offered and enabled.
              if (canPlace) void commit();
            }}
          />
          {amountNote && (
            <p id="poly-stake-input-note" className="poly-stake-amount__note" role="status">
              {amountNote}
            </p>
          )}
          <div className={`poly-stake-actions${shaking ? ' poly-stake-actions--shake' : ''}`}>
            {overBalance ? (
              <button
                type="button"
                className="poly-stake-commit poly-stake-commit--deposit-cover"
                title="Open deposit to add ZORVA"
                disabled={executing || !onOpenDeposit}
                onClick={openDeposit}
              >
                DEPOSIT TO COVER
              </button>
            ) : (
              <button
                type="button"
                className="poly-stake-commit"
                title={parsed !== null ? `Place bet: ${grouped(parsed)} ZORVA` : (amountNote ?? 'Enter an amount to bet')}
                disabled={!canPlace}
                onClick={() => void commit()}
              >
                {executing ? 'EXECUTING…' : parsed !== null ? 'PLACE BET' : 'CONFIRM BET'}
              </button>
            )}
          </div>
          {outcome && (
            <p className={`poly-stake-outcome poly-stake-outcome--${outcome}`} role="status">
              {outcome === 'unknown' ? STAKE_OUTCOME_UNKNOWN : STAKE_OUTCOME_SHOWN}
            </p>
          )}
        </div>
        <div className="poly-stake-col poly-stake-col--social">
          <MarketCommentsPanel
            open={open}
            eventId={event.external_id}
            eventSlug={event.slug}
            userId={userId}
            avatarUrl={props.avatarUrl}
            displayLabel={props.displayLabel}
            onToast={onToast}
          />
        </div>
      </div>
    </div>
  );
}
