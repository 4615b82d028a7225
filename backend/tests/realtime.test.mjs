import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { newMember, serviceClient, sleep, waitUntil, withDatabase } from './helpers.mjs';

// A probe table of the tests' own, readable only by its owner.
const setup = `
  create table if not exists public.rt_probe (
    id bigint generated always as identity primary key,
    owner_id text not null,
    topic text not null,
    score integer not null default 0,
    flags jsonb
  );
  alter table public.rt_probe enable row level security;
  drop policy if exists "owners read" on public.rt_probe;
  create policy "owners read" on public.rt_probe for select to authenticated using (owner_id = auth.uid()::text);
  grant select on public.rt_probe to authenticated;
  do $$ begin
    if not exists (select 1 from pg_publication_tables where pubname = 'supabase_realtime' and tablename = 'rt_probe') then
      alter publication supabase_realtime add table public.rt_probe;
    end if;
  end $$;
`;

function subscribe(member, filter) {
  const received = [];
  let status = null;
  const channel = member.client
    .channel(`rt_probe:${member.id}:${crypto.randomUUID()}`)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'rt_probe', filter }, (payload) => received.push(payload))
    .subscribe((s) => { status = s; });
  return { channel, received, ready: () => waitUntil(() => status === 'SUBSCRIBED') };
}

describe('live channels', () => {
  let a;
  let b;
  before(async () => {
    await withDatabase((db) => db.query(setup));
    [a, b] = await Promise.all([newMember(), newMember()]);
    a.client.realtime.setAuth(a.session.access_token);
    b.client.realtime.setAuth(b.session.access_token);
  });
  after(async () => {
    await a.client.removeAllChannels();
    await b.client.removeAllChannels();
  });

  it('delivers inserts and updates matching an eq filter only to a subscriber who may read the row', async () => {
    const owner = subscribe(a, `owner_id=eq.${a.id}`);
    const outsider = subscribe(b, `owner_id=eq.${a.id}`);
    await Promise.all([owner.ready(), outsider.ready()]);

    const service = serviceClient();
    const inserted = await service.from('rt_probe').insert({ owner_id: a.id, topic: 'first', flags: { x: 1 } }).select('id').single();
    assert.equal(inserted.error, null, JSON.stringify(inserted.error));
    await service.from('rt_probe').insert({ owner_id: b.id, topic: 'other owner' });
    await service.from('rt_probe').update({ score: 7 }).eq('id', inserted.data.id);

    await waitUntil(() => owner.received.length >= 2);
    await sleep(300);
    assert.deepEqual(owner.received.map((p) => p.eventType), ['INSERT', 'UPDATE']);
    const [insert, update] = owner.received;
    assert.equal(insert.schema, 'public');
    assert.equal(insert.table, 'rt_probe');
    assert.equal(insert.new.topic, 'first');
    assert.equal(insert.new.owner_id, a.id);
    assert.deepEqual(insert.new.flags, { x: 1 });
    assert.equal(update.new.score, 7);
    assert.equal(update.new.id, inserted.data.id);
    assert.ok(Date.parse(update.commit_timestamp));
    assert.deepEqual(outsider.received, [], 'b may not read a\'s rows');
  });

  it('sends nothing after the channel is removed', async () => {
    const owner = subscribe(a, `owner_id=eq.${a.id}`);
    await owner.ready();
    await a.client.removeChannel(owner.channel);
    await serviceClient().from('rt_probe').insert({ owner_id: a.id, topic: 'late' });
    await sleep(400);
    assert.deepEqual(owner.received, []);
  });
});
