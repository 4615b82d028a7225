// The leaderboard's member reads against a real hosted backend (the local stand-in in CI), through the
// page's own client. They run only when ZORVA_BACKEND_URL and ZORVA_BACKEND_ANON_KEY are set.
import { createClient } from '@supabase/supabase-js';
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetSupabaseClient, supabase } from '../backend';
import { useBuildSettings } from '../test/settings';
import { anonKey, backendUrl, emailDomain, serviceKey, signUpWithProfile } from '../test/standin';
import { boardPosition, fetchGlobalDeskInternalRows, fetchGlobalDeskStanding, LEADERBOARD_PAGE_SIZE, memberWindow, mergedBoardPage } from './leaderboard';

describe.skipIf(!backendUrl || !anonKey)('leaderboard against the hosted backend', () => {
  const tag = `lbs${Date.now().toString(36)}`;
  const service = () => createClient(backendUrl, serviceKey(), { auth: { persistSession: false, autoRefreshToken: false } });

  beforeEach(() => {
    useBuildSettings({ SUPABASE_URL: backendUrl, SUPABASE_ANON_KEY: anonKey, AUTH_EMAIL_DOMAIN: emailDomain });
    resetSupabaseClient();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterAll(async () => {
    await service().from('users').delete().like('id', `${tag}_%`);
  });

  it('reaches a member past the first 1,049 through the page reads', async () => {
    // 1,049 members who joined long before, level with a newcomer's profit of 0, and 50 after it.
    const others = (from: number, count: number, at: (i: number) => string) =>
      Array.from({ length: count }, (_, k) => {
        const i = from + k;
        return { id: `${tag}_${i}`, display_name: `lb ${i}`, username: `${tag}_${i}`.slice(0, 20), created_at: at(i) };
      });
    const early = await service().from('users').insert(others(0, 1049, (i) => new Date(Date.UTC(2001, 0, 1) + i).toISOString()));
    expect(early.error).toBeNull();
    const me = await signUpWithProfile(supabase, 'lbme');
    const late = await service().from('users').insert(others(1049, 50, (i) => new Date(Date.now() + 60_000 + i).toISOString()));
    expect(late.error).toBeNull();

    const standing = await fetchGlobalDeskStanding();
    expect(standing).not.toBeNull();
    expect(standing!.memberRank).toBeGreaterThanOrEqual(1050);
    expect(standing!.memberCount).toBeGreaterThanOrEqual(standing!.memberRank! + 50);

    const trader = (i: number, profit: number) => ({ kind: 'polymarket' as const, sortKey: `poly:0x${i}`, username: `t${i}`, avatarUrl: null, totalProfitZorva: profit, volumeZorva: 0 });
    const traders = Array.from({ length: 50 }, (_, i) => trader(i, i < 25 ? 1e12 - i : -1 - i));
    const position = boardPosition(traders, standing!)!;
    const page = Math.floor((position - 1) / LEADERBOARD_PAGE_SIZE);
    const { offset, limit } = memberWindow(page, traders.length);
    const cards = mergedBoardPage(traders, await fetchGlobalDeskInternalRows(offset, limit), offset, page);
    expect(cards.find((card) => card.entry.sortKey === `zorva:${me.id}`)?.position).toBe(position);
    expect(cards.map((card) => card.position)).toEqual(Array.from({ length: cards.length }, (_, i) => page * LEADERBOARD_PAGE_SIZE + i + 1));
  });
});
