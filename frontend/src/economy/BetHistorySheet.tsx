// The bet history: the member's last stakes with their settlement, summed up and paged.
import { useEffect, useRef, useState } from 'react';
import { EndsInCountdown, type MarketEventRow, speakAvailableBalance } from '../markets';
import { useEscapeLayer } from '../shell';
import { formatZorvaDollars } from './currency';
import { LoaderCircle } from './icons';
import {
  cutLabel,
  ledgerFigures,
  ledgerMoney,
  ledgerOutcome,
  ledgerRowLabel,
  ledgerRowMarket,
  ledgerSideLabels,
  ledgerStatusDetails,
  ledgerSummary,
  ledgerTime,
  nearEnd,
} from './ledgerRows';
import type { PolyTradeLedgerRow } from './tradeLedger';
import { LEDGER_PAGE_SIZE, type TradeLedgerState } from './useTradeLedger';
import './economy.css';

export const LEDGER_FLASH_MS = 2000;

export interface BetHistorySheetProps {
  userId: string | null;
  ledger: TradeLedgerState;
  loadedMarkets: readonly MarketEventRow[];
  highlightEventId?: string | null;
  focusNonce?: number;
  onHighlightConsumed?: () => void;
  onClose?: () => void;
  onOpenStake: (row: PolyTradeLedgerRow) => void;
}

const pnlTone = (value: number) => (value > 0 ? 'win' : value < 0 ? 'loss' : 'neutral');

export function BetHistorySheet(props: BetHistorySheetProps) {
  const { userId, ledger, loadedMarkets, highlightEventId, focusNonce } = props;
  const { rows, loading, balance, page, pageCount, setPage, endDates } = ledger;
  const highlight = highlightEventId?.trim() || null;
  const [flashId, setFlashId] = useState<string | null>(null);
  const tableRef = useRef<HTMLTableSectionElement>(null);
  const consumedRef = useRef(props.onHighlightConsumed);
  consumedRef.current = props.onHighlightConsumed;
  // The header's toggle and the sheet's backdrop close it too, so a press elsewhere does not.
  useEscapeLayer(Boolean(props.onClose), () => props.onClose?.());

  // Without a highlight the sheet shows its first page.
  useEffect(() => {
    if (!highlight) setPage(1);
  }, [highlight, setPage]);

  const highlightIndex = highlight ? rows.findIndex((row) => row.reference_id === highlight) : -1;
  const highlightPage = highlightIndex >= 0 ? Math.floor(highlightIndex / LEDGER_PAGE_SIZE) + 1 : null;
  useEffect(() => {
    if (highlightPage !== null) setPage(highlightPage);
  }, [highlightPage, focusNonce, setPage]);

  useEffect(() => {
    if (!highlight || loading) return;
    // The page that holds the row is selected first; the lookup waits for it.
    if (highlightPage !== null && highlightPage !== page) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const frame = requestAnimationFrame(() => {
      const element = [...(tableRef.current?.querySelectorAll<HTMLElement>('.dashboard-trade-ledger__row') ?? [])].find(
        (candidate) => candidate.dataset.ledgerEventId === highlight,
      );
      if (!element) {
        consumedRef.current?.();
        return;
      }
      element.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
      setFlashId(highlight);
      timer = setTimeout(() => {
        timer = null;
        setFlashId(null);
        consumedRef.current?.();
      }, LEDGER_FLASH_MS);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer) clearTimeout(timer);
      setFlashId(null);
    };
  }, [highlight, loading, rows, page, highlightPage, focusNonce]);

  const now = Date.now();
  const summary = ledgerSummary(rows);
  const shown = rows.slice((page - 1) * LEDGER_PAGE_SIZE, page * LEDGER_PAGE_SIZE);

  const body = () => {
    if (!userId) return <p className="dashboard-trade-ledger__status">SIGN IN TO VIEW YOUR PAPER STAKES</p>;
    if (loading)
      return (
        <p className="dashboard-trade-ledger__status" role="status">
          <LoaderCircle className="poly-feed__spinner" size={16} aria-hidden="true" />
          LOADING LEDGER…
        </p>
      );
    if (rows.length === 0) return <p className="dashboard-trade-ledger__status">NO STAKES LOGGED YET — PLACE A BET FROM THE MARKETS GRID</p>;
    return (
      <>
        <div className="dashboard-empire-ledger__stats">
          {[
            ['Total Trades', String(summary.total), ''],
            ['Active Trades', String(summary.active), ''],
            ['Total Wins', String(summary.wins), ' dashboard-empire-ledger__stat-value--volume'],
            ['Total Losses', String(summary.losses), ' dashboard-empire-ledger__stat-value--losses'],
          ].map(([label, value, tone]) => (
            <div key={label} className="dashboard-empire-ledger__stat">
              <span className="dashboard-empire-ledger__stat-label">{label}</span>
              <span className={`dashboard-empire-ledger__stat-value${tone}`}>{value}</span>
            </div>
          ))}
          <div className="dashboard-empire-ledger__stat">
            <span className="dashboard-empire-ledger__stat-label">Total Profit</span>
            <span className={`dashboard-empire-ledger__stat-value dashboard-empire-ledger__pnl dashboard-empire-ledger__pnl--${pnlTone(summary.profit)}`}>
              {summary.profit > 0 ? `+${ledgerMoney(summary.profit)}` : ledgerMoney(summary.profit)}
            </span>
          </div>
        </div>
        <table className="dashboard-empire-ledger__table">
          <thead>
            <tr>
              {['Market', 'Time', 'Type', 'Outcome', 'Stake', 'Status', 'Profit'].map((column) => (
                <th key={column} scope="col">
                  {column}
                </th>
              ))}
            </tr>
          </thead>
          <tbody ref={tableRef}>
            {shown.map((row) => {
              const market = ledgerRowMarket(row, loadedMarkets);
              const labels = ledgerSideLabels(row, market);
              const { side, stake, status, profit } = ledgerFigures(row);
              const tone = status === 'WON' ? 'win' : status === 'LOST' ? 'loss' : 'pending';
              const outcome = ledgerOutcome(row, labels);
              const loaded = row.reference_id ? loadedMarkets.find((m) => m.id === row.reference_id) : undefined;
              const ends = status === 'PENDING' ? nearEnd(row, loaded, row.reference_id ? endDates.get(row.reference_id) : null, now) : null;
              const eventId = row.reference_id ?? '';
              return (
                <tr
                  key={row.id}
                  className={`dashboard-trade-ledger__row dashboard-empire-ledger__row dashboard-trade-ledger__row--${tone}${flashId && flashId === eventId ? ' dashboard-trade-ledger__row--flash' : ''}`}
                  data-ledger-event-id={eventId}
                  aria-label={ledgerRowLabel(row)}
                >
                  <td>
                    <button type="button" className="dashboard-empire-ledger__market" title="Open stake — same as grid" onClick={() => props.onOpenStake(row)}>
                      {row.market_title?.trim() || 'Unknown market'}
                    </button>
                    {ends && <EndsInCountdown endIso={ends} className="dashboard-empire-ledger__endsin" />}
                  </td>
                  <td className="mono">{ledgerTime(row.created_at)}</td>
                  <td>
                    <span className={`dashboard-empire-ledger__outcome-tag dashboard-empire-ledger__outcome-tag--${side === 'YES' ? 'yes' : 'no'}`}>
                      {cutLabel(side === 'YES' ? labels[0] : labels[1])}
                    </span>
                  </td>
                  <td>
                    <span className={`dashboard-empire-ledger__outcome-tag dashboard-empire-ledger__outcome-tag--${outcome.tone}`}>{outcome.text}</span>
                  </td>
                  <td className="mono" title={status === 'PENDING' ? `Open — amount at risk · your ticket ${side}` : `Stake at entry · your ticket ${side}`}>
                    {ledgerMoney(stake)}
                  </td>
                  <td>
                    <span className={`dashboard-empire-ledger__status-tag dashboard-empire-ledger__status-tag--${status.toLowerCase()}`} title={ledgerStatusDetails(row)}>
                      {status}
                    </span>
                  </td>
                  <td>{profitCell(status, profit, stake)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {rows.length > LEDGER_PAGE_SIZE && (
          <nav className="dashboard-empire-ledger__pager" aria-label="Bet history pages">
            <button type="button" className="dashboard-empire-ledger__pager-step" aria-label="Previous page" disabled={page <= 1} onClick={() => setPage(page - 1)}>
              ‹
            </button>
            {Array.from({ length: pageCount }, (_, i) => i + 1).map((n) => (
              <button
                key={n}
                type="button"
                className={`dashboard-empire-ledger__pager-num${n === page ? ' dashboard-empire-ledger__pager-num--active' : ''}`}
                aria-label={`Page ${n}`}
                aria-current={n === page ? 'page' : undefined}
                onClick={() => setPage(n)}
              >
                {n}
              </button>
            ))}
            <button type="button" className="dashboard-empire-ledger__pager-step" aria-label="Next page" disabled={page >= pageCount} onClick={() => setPage(page + 1)}>
              ›
            </button>
          </nav>
        )}
      </>
    );
  };

  return (
    <div className="dashboard-trade-ledger-sheet">
      <button type="button" className="dashboard-trade-ledger-sheet__backdrop" aria-label="Close bet history" onClick={props.onClose} />
      <div className="dashboard-trade-ledger-sheet__panel" role="dialog" aria-label="BET HISTORY">
        <div className="dashboard-trade-ledger-sheet__head">
          <h2 className="dashboard-trade-ledger-sheet__title">BET HISTORY</h2>
          {userId && (
            <button
              type="button"
              className="dashboard-trade-ledger-sheet__speak"
              disabled={balance === null}
              title={balance === null ? 'Loading liquid balance…' : 'Play bank-style balance line (system text-to-speech)'}
              onClick={() => balance !== null && speakAvailableBalance(balance)}
            >
              PLAY AVAILABLE BALANCE
            </button>
          )}
          <button type="button" className="dashboard-trade-ledger-sheet__close" aria-label="Close bet history" onClick={props.onClose}>
            ×
          </button>
        </div>
        <div className="dashboard-trade-ledger-sheet__body">{body()}</div>
      </div>
    </div>
  );
}

function profitCell(status: string, profit: number, stake: number) {
  const cls = (tone: string) => `dashboard-empire-ledger__pnl dashboard-empire-ledger__pnl--${tone}`;
  if (status === 'PENDING')
    return (
      <span className={cls('neutral')} title="No profit until market settles">
        —
      </span>
    );
  if (status === 'LOST')
    return (
      <span className={cls('loss')} title={`Lost full stake (${formatZorvaDollars(stake)})`}>
        {ledgerMoney(-stake)}
      </span>
    );
  if (profit > 0)
    return (
      <span className={cls('win')} title={`Net profit ${formatZorvaDollars(profit)} on stake ${formatZorvaDollars(stake)}`}>
        +{ledgerMoney(profit)}
      </span>
    );
  return (
    <span className={cls('neutral')} title={`Resolved win — net profit ${formatZorvaDollars(profit)} on stake ${formatZorvaDollars(stake)}`}>
      {ledgerMoney(0)}
    </span>
  );
}
