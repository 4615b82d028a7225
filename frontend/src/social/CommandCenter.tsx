import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { isSupabaseConfigured } from '../backend';
import type { Loadable } from '../shell';
import { formatZorvaDollars } from '../economy';
import {
  Activity,
  ArrowDownRight,
  ArrowUpRight,
  Crown,
  Flame,
  Radio,
  RefreshCw,
  Sparkles,
  Users,
  Zap,
} from '../design';
import { backendMessage } from './shared';
import {
  deltaBadge,
  fetchCommandCenterSnapshot,
  formatCompactNumber,
  formatPercentChange,
  formatRelativeAge,
  formatWholeNumber,
  miniBarHeights,
  percentChange,
  snapshotNumber,
  type CommandCenterSnapshot,
} from './staff';

type Row = Record<string, unknown>;

export function KpiCard({ icon, label, value, line, pulse }: { icon: ReactNode; label: string; value: string; line?: ReactNode; pulse?: boolean }) {
  return (
    <div className={`cc-kpi${pulse ? ' cc-kpi--pulse' : ''}`}>
      <div className="cc-kpi__icon">{icon}</div>
      <div className="cc-kpi__label">{label}</div>
      <div className="cc-kpi__value mono">{value}</div>
      {line && <div className="cc-kpi__line">{line}</div>}
    </div>
  );
}

export function DeltaBadge({ current, previous }: { current: number | null | undefined; previous: number | null | undefined }) {
  const isNew = typeof previous === 'number' && previous <= 0 && typeof current === 'number' && current > 0;
  const { rising, text } = deltaBadge(current, previous);
  const up = rising && !isNew;
  return (
    <span className={`cc-delta ${up ? 'cc-delta--good' : 'cc-delta--bad'}`}>
      {up ? <ArrowUpRight size={14} aria-hidden="true" /> : <ArrowDownRight size={14} aria-hidden="true" />}
      {isNew ? 'NEW' : `${text} vs prior`}
    </span>
  );
}

export interface ChartPoint {
  date: string;
  value: number;
}

export function MiniBarChart({ title, points, accent }: { title: string; points: ChartPoint[]; accent: 'cyan' | 'gold' }) {
  if (!points.length) {
    return (
      <div className="cc-chart">
        <div className="cc-chart__title">{title}</div>
        <p className="cc-muted">No series data yet.</p>
      </div>
    );
  }
  const heights = miniBarHeights(points.map((p) => p.value));
  return (
    <div className="cc-chart">
      <div className="cc-chart__title">
        {title} <span className="cc-chart__hint">{points.length}d</span>
      </div>
      <div className="cc-chart__bars">
        {points.map((point, index) => (
          <span
            key={index}
            className={`cc-chart__bar cc-chart__bar--${accent}`}
            style={{ height: `${heights[index]}%` }}
            title={`${point.date}: ${point.value}`}
          />
        ))}
      </div>
    </div>
  );
}

const num = (value: unknown) => snapshotNumber(value) ?? 0;
const str = (value: unknown) => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));
const points = (rows: Row[] | undefined, key: string): ChartPoint[] => (rows ?? []).map((r) => ({ date: str(r.date), value: num(r[key]) }));

function subtitle(s: CommandCenterSnapshot): string {
  const roll = s.signups_roll_7d ?? 0;
  const change = percentChange(roll, s.signups_prev_7d ?? 0);
  if (change === null && roll > 0) return 'The Empire is expanding — new recruits this week.';
  if (change !== null && change > 0) return `The Empire is growing — signups ${formatPercentChange(change)} vs last week.`;
  if (change !== null && change < 0) return 'Recruitment cooled — push the next offensive.';
  return 'The Empire stands ready. Feed the machine.';
}

/** The staff's figures: growth, activity, sales and the leaderboard. */
export function CommandCenter({ onToast }: { onToast?: (text: string) => void }) {
  const [load, setLoad] = useState<Loadable<CommandCenterSnapshot>>({ status: 'loading' });
  const sequence = useRef(0);
  const toastRef = useRef(onToast);
  toastRef.current = onToast;

  const refresh = useCallback(() => {
    const mine = ++sequence.current;
    setLoad({ status: 'loading' });
    fetchCommandCenterSnapshot().then(
      (snapshot) => mine === sequence.current && setLoad({ status: 'ready', value: snapshot }),
      (error) => {
        if (mine !== sequence.current) return;
        const message = backendMessage(error) || 'Could not load Command Center.';
        setLoad({ status: 'failed', message });
        toastRef.current?.(message);
      },
    );
  }, []);

  useEffect(() => {
    if (isSupabaseConfigured()) refresh();
    return () => {
      sequence.current += 1;
    };
  }, [refresh]);

  if (!isSupabaseConfigured()) return <div className="cc cc--note">Connect Supabase to load the Command Center.</div>;

  if (load.status === 'loading') {
    return (
      <div className="cc" aria-busy="true">
        <div className="cc-skeleton cc-skeleton--headline" />
        <div className="cc-kpis">
          {Array.from({ length: 8 }, (_, i) => (
            <div key={i} className="cc-skeleton cc-skeleton--card" />
          ))}
        </div>
      </div>
    );
  }

  if (load.status === 'failed' || !load.value.allowed) {
    return (
      <div className="cc cc--note">
        <p>{load.status === 'failed' ? load.message : 'You do not have access to Command Center data.'}</p>
        <p className="cc-muted">
          If you just added this feature, run <code>supabase db push</code> so <code>admin_command_center_snapshot</code> exists.
        </p>
        <button type="button" className="cc-button" onClick={refresh}>
          Retry
        </button>
      </div>
    );
  }

  const s = load.value;
  const icon = (Icon: typeof Users) => <Icon size={16} aria-hidden="true" />;
  const recentSignups = s.recent_signups ?? [];
  const purchases = s.recent_purchases ?? [];
  const whales = s.top_whales ?? [];
  const top10 = s.top10_leaderboard ?? [];
  return (
    <div className="cc">
      <header className="cc-headline">
        <div className="cc-headline__top">
          <span className="cc-badge">
            <Radio size={12} aria-hidden="true" /> LIVE EMPIRE INTEL
          </span>
          <button type="button" className="cc-button" onClick={refresh}>
            <RefreshCw size={14} aria-hidden="true" /> Refresh
          </button>
        </div>
        <h1 className="cc-title">ZORVA EMPIRE COMMAND CENTER</h1>
        <p className="cc-subtitle">{subtitle(s)}</p>
      </header>
      <section className="cc-kpis" aria-label="Key performance indicators">
        <KpiCard icon={icon(Users)} label="Total registered users" value={formatWholeNumber(s.total_registered_users ?? 0)} pulse />
        <KpiCard
          icon={icon(Activity)}
          label="Daily active users (DAU)"
          value={formatWholeNumber(s.dau_today ?? 0)}
          line={<DeltaBadge current={s.dau_today ?? 0} previous={s.dau_yesterday ?? 0} />}
        />
        <KpiCard
          icon={icon(Activity)}
          label="Weekly active users (WAU)"
          value={formatWholeNumber(s.wau_7d ?? 0)}
          line={<DeltaBadge current={s.wau_7d ?? 0} previous={s.wau_prev_7d ?? 0} />}
        />
        <KpiCard icon={icon(Crown)} label="Total ZORVA distributed (lifetime earned)" value={formatZorvaDollars(s.total_zorva_distributed ?? 0)} />
        <KpiCard
          icon={icon(Zap)}
          label="Whop ZORVA — today"
          value={formatZorvaDollars(s.whop_credits_today ?? 0)}
          line={`Week: ${formatZorvaDollars(s.whop_credits_week ?? 0)} · All-time: ${formatZorvaDollars(s.whop_credits_all_time ?? 0)}`}
        />
        <KpiCard
          icon={icon(Flame)}
          label="Packs sold (payments)"
          value={formatWholeNumber(s.packs_sold_today ?? 0)}
          line={`Today / Week: ${formatWholeNumber(s.packs_sold_today ?? 0)} / ${formatWholeNumber(s.packs_sold_week ?? 0)}`}
        />
        <KpiCard icon={icon(Sparkles)} label="Avg ZORVA / user (liquid balance)" value={formatZorvaDollars(s.avg_zorva_per_user)} />
        <KpiCard
          icon={icon(Zap)}
          label="7d Whop momentum"
          value={formatPercentChange(percentChange(s.whop_roll_7d ?? 0, s.whop_prev_7d ?? 0))}
          line="This 7d vs prior 7d (ZORVA credited via Whop)"
        />
      </section>
      <section className="cc-growth" aria-label="Growth & momentum">
        <h2 className="cc-section-title">Growth &amp; momentum</h2>
        <div className="cc-growth__grid">
          <div className="cc-rolls">
            <div className="cc-roll">
              <div className="cc-roll__label">Signups (rolling 7d)</div>
              <div className="cc-roll__value mono">{formatWholeNumber(s.signups_roll_7d ?? 0)}</div>
              <DeltaBadge current={s.signups_roll_7d ?? 0} previous={s.signups_prev_7d ?? 0} />
            </div>
            <div className="cc-roll">
              <div className="cc-roll__label">Whop ZORVA (rolling 7d)</div>
              <div className="cc-roll__value mono">{formatCompactNumber(s.whop_roll_7d ?? 0)}</div>
              <DeltaBadge current={s.whop_roll_7d ?? 0} previous={s.whop_prev_7d ?? 0} />
            </div>
          </div>
          <div className="cc-charts">
            <MiniBarChart title="Daily signups" points={points(s.signups_chart, 'count')} accent="cyan" />
            <MiniBarChart title="Daily Whop ZORVA" points={points(s.whop_chart, 'credits')} accent="gold" />
          </div>
        </div>
      </section>
      <div className="cc-lower">
        <section className="cc-panel" aria-label="Live activity">
          <h2 className="cc-section-title">Live activity</h2>
          <h3 className="cc-list-title">Recent signups (24h)</h3>
          {recentSignups.length === 0 ? (
            <p className="cc-muted">No signups in the last 24 hours.</p>
          ) : (
            <ul className="cc-list">
              {recentSignups.map((r, i) => (
                <li key={i}>
                  <span>{str(r.username) || '—'}</span>
                  <span className="cc-muted">{formatRelativeAge(str(r.created_at))}</span>
                </li>
              ))}
            </ul>
          )}
          <h3 className="cc-list-title">Recent pack purchases</h3>
          {purchases.length === 0 ? (
            <p className="cc-muted">No Whop payments recorded yet.</p>
          ) : (
            <ul className="cc-list">
              {purchases.map((r, i) => (
                <li key={i}>
                  <span>{str(r.username) || '—'}</span>
                  <span className="mono">+{formatZorvaDollars(r.credits)}</span>
                  <span className="cc-muted">{formatRelativeAge(str(r.created_at))}</span>
                </li>
              ))}
            </ul>
          )}
          <h3 className="cc-list-title">Top whales (liquid + profile net)</h3>
          {whales.length === 0 ? (
            <p className="cc-muted">No balance data yet.</p>
          ) : (
            <ul className="cc-list">
              {whales.map((r, i) => (
                <li key={i}>
                  <span className="mono">#{i + 1}</span>
                  <span>{str(r.username)}</span>
                  <span className="cc-muted">{str(r.rank_label)}</span>
                  <span className="mono">{formatZorvaDollars(r.net_display)}</span>
                </li>
              ))}
            </ul>
          )}
        </section>
        <section className="cc-panel" aria-label="Empire leaderboard (Top 10)">
          <h2 className="cc-section-title">Empire leaderboard (Top 10)</h2>
          {top10.length === 0 ? (
            <p className="cc-muted">No rankings yet.</p>
          ) : (
            <ol className="cc-list">
              {top10.map((r, i) => (
                <li key={i}>
                  <span className="mono">{str(r.rank)}</span>
                  <span>{str(r.username)}</span>
                  <span className="cc-muted">{str(r.rank_label)}</span>
                  <span className="mono">{formatZorvaDollars(r.net_display)}</span>
                </li>
              ))}
            </ol>
          )}
        </section>
      </div>
      <footer className="cc-footer">
        <span>CONFIDENTIAL · FORGE AHEAD</span>
        {s.generated_at && <span>Synced {formatRelativeAge(s.generated_at)}</span>}
      </footer>
    </div>
  );
}
