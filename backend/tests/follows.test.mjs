import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { newClient, newMember, serviceClient, withDatabase } from './helpers.mjs';

async function counts(client, id) {
  const { data } = await client.from('users').select('follower_count,following_count').eq('id', id).single();
  return data;
}

describe('follows', () => {
  let a;
  let b;
  let c;
  before(async () => {
    [a, b, c] = await Promise.all([newMember(), newMember(), newMember()]);
  });

  it('keeps both counts current on follow and unfollow', async () => {
    const steps = [
      { name: 'a follows c', by: () => a, to: () => c, op: 'insert', a: [0, 1], c: [1, 0] },
      { name: 'b follows c', by: () => b, to: () => c, op: 'insert', a: [0, 1], c: [2, 0] },
      { name: 'c follows a', by: () => c, to: () => a, op: 'insert', a: [1, 1], c: [2, 1] },
      { name: 'a unfollows c', by: () => a, to: () => c, op: 'delete', a: [1, 0], c: [1, 1] },
    ];
    for (const step of steps) {
      const by = step.by();
      const to = step.to();
      const result = step.op === 'insert'
        ? await by.client.from('follows').insert({ follower_id: by.id, following_id: to.id, suppress_follow_notification: true })
        : await by.client.from('follows').delete().eq('follower_id', by.id).eq('following_id', to.id);
      assert.equal(result.error, null, step.name);
      const ca = await counts(a.client, a.id);
      const cc = await counts(a.client, c.id);
      assert.deepEqual([ca.follower_count, ca.following_count], step.a, `${step.name}: a`);
      assert.deepEqual([cc.follower_count, cc.following_count], step.c, `${step.name}: c`);
    }
  });

  it('refuses a second copy of an edge', async () => {
    const { error } = await c.client.from('follows').insert({ follower_id: c.id, following_id: a.id });
    assert.ok(error);
    assert.equal((await counts(a.client, a.id)).follower_count, 1);
  });

  it('lets a member write only the edges they follow from', async () => {
    const forged = await a.client.from('follows').insert({ follower_id: b.id, following_id: a.id });
    assert.ok(forged.error, 'cannot make b follow a');
    const anon = await newClient().from('follows').insert({ follower_id: b.id, following_id: a.id });
    assert.ok(anon.error, 'anonymous cannot follow');
    await a.client.from('follows').delete().eq('follower_id', b.id).eq('following_id', c.id);
    const { data } = await b.client.from('follows').select('follower_id').eq('follower_id', b.id).eq('following_id', c.id);
    assert.equal(data.length, 1, 'a cannot remove b\'s edge');
    assert.equal((await counts(a.client, c.id)).follower_count, 1);
  });

  it('refuses an edge from a member to itself, from the member and from the service', async () => {
    const before = await counts(a.client, a.id);
    const writers = [
      { name: 'the member', client: a.client },
      { name: 'the service', client: serviceClient() },
    ];
    for (const writer of writers) {
      const { error } = await writer.client.from('follows').insert({ follower_id: a.id, following_id: a.id });
      assert.equal(error?.code, '23514', writer.name);
    }
    assert.deepEqual(await counts(a.client, a.id), before);
  });

  it('tells a member of the same follower at most once a day, however often it follows again', async () => {
    const [follower, target] = await Promise.all([newMember(), newMember()]);
    for (let cycle = 0; cycle < 100; cycle += 1) {
      const followed = await follower.client.from('follows').insert({ follower_id: follower.id, following_id: target.id });
      assert.equal(followed.error, null);
      const unfollowed = await follower.client.from('follows').delete().eq('follower_id', follower.id).eq('following_id', target.id);
      assert.equal(unfollowed.error, null);
    }
    const other = await newMember();
    await other.client.from('follows').insert({ follower_id: other.id, following_id: target.id });
    const { data } = await target.client.from('notifications').select('actor_id').eq('type', 'FOLLOW');
    assert.deepEqual(data.map((n) => n.actor_id).sort(), [follower.id, other.id].sort(), 'one per follower');

    // A day later the same follower tells the member again.
    await withDatabase((db) => db.query(
      "update private.follow_notices set notified_at = notified_at - interval '25 hours' where follower_id = $1", [follower.id]));
    await follower.client.from('follows').insert({ follower_id: follower.id, following_id: target.id });
    const later = await target.client.from('notifications').select('actor_id').eq('type', 'FOLLOW').eq('actor_id', follower.id);
    assert.equal(later.data.length, 2);
  });

  it('shows a member only the edges they are part of', async () => {
    const { data } = await a.client.from('follows').select('follower_id,following_id');
    for (const edge of data) assert.ok(edge.follower_id === a.id || edge.following_id === a.id);
    const seenByA = await a.client.from('follows').select('follower_id').eq('follower_id', b.id);
    assert.deepEqual(seenByA.data, []);
  });
});
