// The bet history's data, held by the market section: records, liquid balance, pages and end dates.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { MarketEventRow } from '../markets';
import { onPageEvent, PageEvent } from '../shell';
import { fetchUserBalance } from './gameBalances';
import { fetchMirrorEndDates, subscribeToLedgerMirrorUpdates } from './ledgerMirror';
import { fetchPolyTradeLedger, type PolyTradeLedgerRow } from './tradeLedger';

export const LEDGER_POLL_MS = 35_000;
export const LEDGER_DEBOUNCE_MS = 450;
export const LEDGER_PAGE_SIZE = 10;
export const LEDGER_LOAD_FAILED = 'Could not load bet history. Check sign-in and that your profile is linked to Supabase Auth.';

export interface TradeLedgerState {
  rows: PolyTradeLedgerRow[];
  loading: boolean;
  balance: number | null;
  page: number;
  pageCount: number;
  setPage: (page: number) => void;
  endDates: ReadonlyMap<string, string>;
}

export function useTradeLedger(options: {
  userId: string | null;
  open: boolean;
  loadedMarkets: readonly MarketEventRow[];
  onToast?: (text: string) => void;
}): TradeLedgerState {
  const { userId, open, loadedMarkets } = options;
  const [rows, setRows] = useState<PolyTradeLedgerRow[]>([]);
  const [loading, setLoading] = useState(false);
  const [balance, setBalance] = useState<number | null>(null);
  const [page, setPageState] = useState(1);
  const [endDates, setEndDates] = useState<ReadonlyMap<string, string>>(new Map());
  const toastRef = useRef(options.onToast);
  toastRef.current = options.onToast;
  const openRef = useRef(open);
  openRef.current = open;
  const memberRef = useRef(userId);
  memberRef.current = userId;

  const readBalance = useCallback(async () => {
    const member = memberRef.current;
    if (!member) return setBalance(null);
    const row = await fetchUserBalance(member);
    if (memberRef.current === member) setBalance(row ? Math.max(0, Math.floor(row.balance)) : 0);
  }, []);

  const fullLoad = useCallback(async () => {
    const member = memberRef.current;
    if (!member) {
      setRows([]);
      return;
    }
    setLoading(true);
    const [records] = await Promise.all([
      fetchPolyTradeLedger(100, member).then(
        (list) => ({ ok: true as const, list }),
        (error: unknown) => ({ ok: false as const, error }),
      ),
      readBalance(),
    ]);
    if (memberRef.current !== member) return;
    if (records.ok) setRows(records.list);
    else {
      console.error('[Dashboard] trade ledger load', records.error);
      setRows([]);
      toastRef.current?.(LEDGER_LOAD_FAILED);
    }
    setLoading(false);
  }, [readBalance]);

  const quietReload = useCallback(async () => {
    const member = memberRef.current;
    if (!member) return;
    try {
      const list = await fetchPolyTradeLedger(100, member);
      if (memberRef.current === member) setRows(list);
    } catch {
      // A quiet reload keeps what is shown.
    }
  }, []);

  // The member: balance, the first quiet load, the poll and the return of the page to view.
  useEffect(() => {
    setRows([]);
    setBalance(null);
    setLoading(false);
    if (!userId) return;
    void readBalance();
    void quietReload();
    const timer = setInterval(() => void quietReload(), LEDGER_POLL_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') void quietReload();
    };
    document.addEventListener('visibilitychange', onVisible);
    const offRefresh = onPageEvent(PageEvent.balanceRefresh, () => {
      void readBalance();
      if (openRef.current) void fullLoad();
      else void quietReload();
    });
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
      offRefresh();
    };
  }, [userId, readBalance, quietReload, fullLoad]);

  useEffect(() => {
    if (open) void fullLoad();
  }, [open, fullLoad]);

  // Mirror updates of staked markets: one channel per member, matched against the current ids.
  const referenced = useMemo(() => new Set(rows.map((row) => row.reference_id).filter((id): id is string => Boolean(id))), [rows]);
  const referencedRef = useRef(referenced);
  referencedRef.current = referenced;
  const hasReferences = referenced.size > 0;
  useEffect(() => {
    if (!userId || !hasReferences) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const close = subscribeToLedgerMirrorUpdates(userId, (rowId) => {
      if (!referencedRef.current.has(rowId)) return;
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void fullLoad();
      }, LEDGER_DEBOUNCE_MS);
    });
    return () => {
      if (timer) clearTimeout(timer);
      close();
    };
  }, [userId, hasReferences, fullLoad]);

  // End dates of staked markets that the grid has not loaded, while the sheet is open.
  const missing = useMemo(() => {
    const loaded = new Set(loadedMarkets.map((market) => market.id));
    return [...referenced].filter((id) => !loaded.has(id)).sort();
  }, [referenced, loadedMarkets]);
  const missingKey = missing.join(',');
  useEffect(() => {
    if (!open) {
      setEndDates(new Map());
      return;
    }
    if (!missingKey) return;
    let current = true;
    void fetchMirrorEndDates(missingKey.split(',')).then((dates) => {
      if (current && dates) setEndDates(dates);
    });
    return () => {
      current = false;
    };
  }, [open, missingKey]);

  const pageCount = Math.max(1, Math.ceil(rows.length / LEDGER_PAGE_SIZE));
  useEffect(() => {
    setPageState((current) => Math.min(Math.max(1, current), pageCount));
  }, [pageCount]);
  const setPage = useCallback((next: number) => setPageState(Math.max(1, Math.floor(next))), []);

  return { rows, loading, balance, page: Math.min(page, pageCount), pageCount, setPage, endDates };
}
