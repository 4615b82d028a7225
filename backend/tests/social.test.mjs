import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { newClient, newMember, serviceClient, sleep, waitUntil, withDatabase } from './helpers.mjs';

const local = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'local');
const dataDir = process.env.ZORVA_BACKEND_DATA_DIR;

// Starts the running stand-in again with another owner id, as a deployment would.
function restartWithOwner(ownerId) {
  execFileSync(path.join(local, 'start'), ['--data-dir', dataDir], {
    env: { ...process.env, OWNER_ACCOUNT_ID: ownerId },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
}

const ownerSetting = () =>
  withDatabase(async (db) => (await db.query("select value from private.settings where key = 'owner_account_id'")).rows[0]?.value);

const service = serviceClient();

async function newPost(authorId, body = 'a post') {
  const { data, error } = await service.from('founder_updates').insert({ body, author_user_id: authorId }).select('id').single();
  if (error) throw new Error(error.message);
  return data.id;
}

async function newComment(postId, userId, parentId = null, body = 'a comment') {
  const { data, error } = await service
    .from('update_comments')
    .insert({ founder_update_id: postId, user_id: userId, parent_id: parentId, body })
    .select('id')
    .single();
  if (error) throw new Error(error.message);
  return data.id;
}

async function newNotification(userId) {
  const { data, error } = await service
    .from('notifications')
    .insert({ user_id: userId, type: 'LIKE', metadata: { product_name: 'App' } })
    .select('id')
    .single();
  if (error) throw new Error(error.message);
  return data.id;
}

// The UPDATE_POST rows of a post, once `count` of them are made (they are made off the post's
// own transaction).
async function postNotices(postId, count) {
  let rows = [];
  await waitUntil(async () => {
    const { data } = await service.from('notifications').select('user_id, actor_id, type, metadata')
      .eq('type', 'UPDATE_POST').contains('metadata', { founder_update_id: postId });
    rows = data ?? [];
    return rows.length >= count;
  }, 90_000);
  return rows;
}

async function rowOf(table, id, columns = '*') {
  const { data } = await service.from(table).select(columns).eq('id', id).maybeSingle();
  return data;
}

describe('social tables and staff procedures', () => {
  let owner;
  let staff;
  let a;
  let b;
  let anon;
  const callers = () => ({ owner: owner.client, staff: staff.client, a: a.client, b: b.client, anon });

  before(async () => {
    [owner, staff, a, b] = await Promise.all([newMember(), newMember(), newMember(), newMember()]);
    anon = newClient();
    await withDatabase((db) => db.query('update public.users set is_admin = true where id = $1', [staff.id]));
    restartWithOwner(owner.id);
  });

  after(async () => {
    restartWithOwner('');
    assert.equal(await ownerSetting(), '', 'a start without an owner id clears it');
  });

  it('takes the owner account id from the environment of every start', async () => {
    assert.equal(await ownerSetting(), owner.id);
    const { data } = await owner.client.from('users').select('is_admin').eq('id', owner.id).single();
    assert.equal(data.is_admin, false, 'the owner is staff by id alone');
  });

  it('enforces who may read and write posts, comments and notifications', async () => {
    const all = ['owner', 'staff', 'a', 'b', 'anon'];
    // Each case prepares its own row, acts as one caller, and reads back whether it happened.
    const cases = [
      {
        name: 'publish a post as oneself',
        allowed: ['owner', 'staff'],
        act: (client, who) => client.from('founder_updates').insert({ body: 'mine', author_user_id: ids[who] ?? a.id }).select('id'),
        happened: async (_p, result) => Boolean(result.data?.length),
      },
      {
        name: 'publish a post in someone else\'s name',
        allowed: [],
        act: (client, who) => client.from('founder_updates').insert({ body: 'forged', author_user_id: someoneElse(who) }).select('id'),
        happened: async (_p, result) => Boolean(result.data?.length),
      },
      {
        name: 'edit a staff member\'s post',
        allowed: ['owner', 'staff'],
        prepare: () => newPost(staff.id),
        act: (client, _who, id) => client.from('founder_updates').update({ body: 'edited' }).eq('id', id).select('id'),
        happened: async (id) => (await rowOf('founder_updates', id)).body === 'edited',
      },
      {
        name: 'edit the owner\'s post',
        allowed: ['owner'],
        prepare: () => newPost(owner.id),
        act: (client, _who, id) => client.from('founder_updates').update({ body: 'edited' }).eq('id', id).select('id'),
        happened: async (id) => (await rowOf('founder_updates', id)).body === 'edited',
      },
      {
        name: 'move a post to another author',
        allowed: [],
        prepare: () => newPost(staff.id),
        act: (client, _who, id) => client.from('founder_updates').update({ author_user_id: a.id }).eq('id', id).select('id'),
        happened: async (id) => (await rowOf('founder_updates', id)).author_user_id === a.id,
      },
      {
        name: 'delete a staff member\'s post',
        allowed: ['owner', 'staff'],
        prepare: () => newPost(staff.id),
        act: (client, _who, id) => client.from('founder_updates').delete().eq('id', id).select('id'),
        happened: async (id) => (await rowOf('founder_updates', id)) === null,
      },
      {
        name: 'delete the owner\'s post',
        allowed: ['owner'],
        prepare: () => newPost(owner.id),
        act: (client, _who, id) => client.from('founder_updates').delete().eq('id', id).select('id'),
        happened: async (id) => (await rowOf('founder_updates', id)) === null,
      },
      {
        name: 'read a post',
        allowed: ['owner', 'staff', 'a', 'b'],
        prepare: () => newPost(staff.id),
        act: (client, _who, id) => client.from('founder_updates').select('id, body, author_user_id, created_at').eq('id', id),
        happened: async (_id, result) => Boolean(result.data?.length),
      },
      {
        name: 'comment as oneself',
        allowed: ['owner', 'staff', 'a', 'b'],
        prepare: () => newPost(staff.id),
        act: (client, who, id) =>
          client.from('update_comments').insert({ founder_update_id: id, user_id: ids[who] ?? a.id, body: 'hi' }).select('id'),
        happened: async (_id, result) => Boolean(result.data?.length),
      },
      {
        name: 'comment in someone else\'s name',
        allowed: [],
        prepare: () => newPost(staff.id),
        act: (client, who, id) =>
          client.from('update_comments').insert({ founder_update_id: id, user_id: someoneElse(who), body: 'forged' }).select('id'),
        happened: async (id) => (await service.from('update_comments').select('id').eq('founder_update_id', id)).data.length > 0,
      },
      {
        name: 'edit member a\'s comment',
        allowed: ['a'],
        prepare: async () => newComment(await newPost(staff.id), a.id),
        act: (client, _who, id) => client.from('update_comments').update({ body: 'edited' }).eq('id', id).select('id'),
        happened: async (id) => (await rowOf('update_comments', id)).body === 'edited',
      },
      {
        name: 'delete member a\'s comment',
        allowed: ['a'],
        prepare: async () => newComment(await newPost(staff.id), a.id),
        act: (client, _who, id) => client.from('update_comments').delete().eq('id', id).select('id'),
        happened: async (id) => (await rowOf('update_comments', id)) === null,
      },
      {
        name: 'read member a\'s comment',
        allowed: ['owner', 'staff', 'a', 'b'],
        prepare: async () => newComment(await newPost(staff.id), a.id),
        act: (client, _who, id) => client.from('update_comments').select('id, users!user_id ( username )').eq('id', id),
        happened: async (_id, result) => Boolean(result.data?.length),
      },
      {
        name: 'read member a\'s notification',
        allowed: ['a'],
        prepare: () => newNotification(a.id),
        act: (client, _who, id) => client.from('notifications').select('*').eq('id', id),
        happened: async (_id, result) => Boolean(result.data?.length),
      },
      {
        name: 'mark member a\'s notification read',
        allowed: ['a'],
        prepare: () => newNotification(a.id),
        act: (client, _who, id) => client.from('notifications').update({ read: true }).eq('id', id).select('id'),
        happened: async (id) => (await rowOf('notifications', id)).read === true,
      },
      {
        name: 'change another column of member a\'s notification',
        allowed: [],
        prepare: () => newNotification(a.id),
        act: (client, _who, id) => client.from('notifications').update({ metadata: { product_name: 'Changed' } }).eq('id', id).select('id'),
        happened: async (id) => (await rowOf('notifications', id)).metadata.product_name === 'Changed',
      },
      {
        name: 'delete member a\'s notification',
        allowed: ['a'],
        prepare: () => newNotification(a.id),
        act: (client, _who, id) => client.from('notifications').delete().eq('id', id).select('id'),
        happened: async (id) => (await rowOf('notifications', id)) === null,
      },
      {
        name: 'insert a notification directly, even for oneself',
        allowed: [],
        act: (client, who) =>
          client.from('notifications').insert({ user_id: ids[who] ?? a.id, type: 'FOLLOW', metadata: {} }).select('id'),
        happened: async (_id, result) => Boolean(result.data?.length),
      },
    ];
    const ids = { owner: owner.id, staff: staff.id, a: a.id, b: b.id };
    const someoneElse = (who) => (who === 'a' ? b.id : a.id);
    const failures = [];
    for (const testCase of cases) {
      for (const who of all) {
        const prepared = testCase.prepare ? await testCase.prepare() : null;
        const result = await testCase.act(callers()[who], who, prepared);
        const happened = await testCase.happened(prepared, result);
        const expected = testCase.allowed.includes(who);
        if (happened !== expected) failures.push(`${testCase.name} as ${who}: ${happened ? 'happened' : 'refused'} (${result.error?.message ?? 'no error'})`);
      }
    }
    assert.deepEqual(failures, []);
  });

  it('counts lengths in UTF-16 units and refuses blank texts', async () => {
    const astral = '\u{1F600}';
    const cases = [
      { name: '2,000 units', body: 'x'.repeat(2000), ok: true },
      { name: '2,001 units', body: 'x'.repeat(2001), ok: false },
      { name: '1,998 units and an astral character', body: 'x'.repeat(1998) + astral, ok: true },
      { name: '1,999 units and an astral character', body: 'x'.repeat(1999) + astral, ok: false },
      { name: 'one character', body: 'x', ok: true },
      { name: 'empty', body: '', ok: false },
      { name: 'white space only', body: ' \n\t ', ok: false },
    ];
    const post = await newPost(staff.id);
    for (const c of cases) {
      const published = await staff.client.from('founder_updates').insert({ body: c.body, author_user_id: staff.id }).select('id');
      assert.equal(published.error === null, c.ok, `post of ${c.name}: ${published.error?.message}`);
      const commented = await a.client.from('update_comments').insert({ founder_update_id: post, user_id: a.id, body: c.body }).select('id');
      assert.equal(commented.error === null, c.ok, `comment of ${c.name}: ${commented.error?.message}`);
    }
    const longEdit = await staff.client.from('founder_updates').update({ body: 'x'.repeat(2001) }).eq('id', post).select('id');
    assert.ok(longEdit.error, 'an edit is held to the same length');
  });

  it('notifies the right members of posts, comments, replies and follows', async () => {
    const post = await newPost(staff.id, 'A   new\npost');
    const members = (await service.from('users').select('id')).data.map((u) => u.id);
    const posted = await postNotices(post, members.length - 1);
    assert.deepEqual(posted.map((n) => n.user_id).sort(), members.filter((id) => id !== staff.id).sort(), 'every member but the author');
    assert.ok(posted.every((n) => n.actor_id === staff.id));
    assert.ok(posted.every((n) => n.metadata.body_preview === 'A new post'), 'each row carries its preview');

    const rootByA = await a.client.from('update_comments').insert({ founder_update_id: post, user_id: a.id, body: 'root' }).select('id').single();
    const rootByStaff = await newComment(post, staff.id);
    const root = rootByA.data.id;
    const cases = [
      { name: 'root comment', by: () => a, parent: null, expect: [[staff, true, true]] },
      { name: 'reply to another member', by: () => b, parent: root, expect: [[staff, true, false], [a, false, false]] },
      { name: 'reply by the post\'s author', by: () => staff, parent: root, expect: [[a, false, false]] },
      { name: 'self-reply', by: () => a, parent: root, expect: [[staff, true, false]] },
      { name: 'reply to the post author\'s comment', by: () => b, parent: rootByStaff, expect: [[staff, true, false]] },
    ];
    for (const c of cases) {
      const by = c.by();
      const { data, error } = await by.client
        .from('update_comments')
        .insert({ founder_update_id: post, user_id: by.id, parent_id: c.parent, body: c.name })
        .select('id')
        .single();
      assert.equal(error, null, c.name);
      const made = (await service.from('notifications').select('user_id, actor_id, type, metadata').contains('metadata', { reply_comment_id: data.id })).data;
      const got = made.map((n) => [n.user_id, n.metadata.for_post_author, n.metadata.comment_is_root]).sort();
      const want = c.expect.map(([who, forAuthor, isRoot]) => [who.id, forAuthor, isRoot]).sort();
      assert.deepEqual(got, want, c.name);
      for (const n of made) {
        assert.equal(n.type, 'UPDATE_COMMENT_REPLY');
        assert.equal(n.actor_id, by.id, c.name);
        assert.equal(n.metadata.founder_update_id, post, c.name);
        assert.equal(n.metadata.body_preview, c.name, 'each row carries its preview');
      }
    }

    const follows = [
      { name: 'follow', by: a, to: b, suppress: false, expect: 1 },
      { name: 'suppressed follow', by: b, to: a, suppress: true, expect: 0 },
    ];
    for (const f of follows) {
      await f.by.client.from('follows').insert({ follower_id: f.by.id, following_id: f.to.id, suppress_follow_notification: f.suppress });
      const { data } = await service.from('notifications').select('actor_id, metadata').eq('user_id', f.to.id).eq('type', 'FOLLOW');
      assert.equal(data.filter((n) => n.actor_id === f.by.id).length, f.expect, f.name);
    }
  });

  it('makes a post\'s notifications off the poster\'s transaction', async () => {
    const made = await withDatabase(async (db) => {
      await db.query('begin');
      try {
        const { rows } = await db.query(
          "insert into public.founder_updates (body, author_user_id) values ('queued', $1) returning id", [staff.id]);
        const count = await db.query(
          "select count(*)::int as n from public.notifications where metadata ->> 'founder_update_id' = $1", [rows[0].id]);
        return count.rows[0].n;
      } finally {
        await db.query('rollback');
      }
    });
    assert.equal(made, 0);
  });

  it('keeps stored previews current when a post or a comment is edited', async () => {
    const members = (await service.from('users').select('id')).data.length;
    const post = await newPost(staff.id, 'before');
    await postNotices(post, members - 1);
    const comment = await newComment(post, a.id, null, 'first words');
    await staff.client.from('founder_updates').update({ body: 'after  the\tedit' }).eq('id', post);
    await a.client.from('update_comments').update({ body: 'second  words' }).eq('id', comment);
    const { data } = await service.from('notifications').select('metadata').contains('metadata', { reply_comment_id: comment });
    assert.deepEqual(data.map((n) => n.metadata.body_preview), ['second words'], 'a comment\'s at once');
    await waitUntil(async () => (await postNotices(post, members - 1)).every((n) => n.metadata.body_preview === 'after the edit'), 90_000);
  });

  it('keeps no text of a deleted comment or post in any notification, and keeps the notifications', async () => {
    const members = (await service.from('users').select('id')).data.length;
    const mark = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
    const texts = { post: `Secret launch code ${mark}`, comment: `my phone is 555-0100 ${mark}`, reply: `call me ${mark}`, kept: `kept words ${mark}` };
    const holding = async (text) => (await withDatabase(async (db) => (await db.query(
      `select n.user_id from public.notifications n where strpos(n.metadata::text, $1) > 0`, [text])).rows)).map((r) => r.user_id).sort();
    const post = await newPost(staff.id, texts.post);
    await postNotices(post, members - 1);
    const comment = await newComment(post, a.id, null, texts.comment);
    await newComment(post, b.id, comment, texts.reply);
    const kept = await newComment(post, a.id, null, texts.kept);
    assert.deepEqual(await holding(texts.comment), [staff.id], 'the post\'s author is told of the comment');
    assert.deepEqual(await holding(texts.reply), [a.id, staff.id].sort(), 'and of the reply, as is the comment\'s author');

    assert.equal((await a.client.from('update_comments').delete().eq('id', comment).select('id')).data.length, 1);
    for (const gone of [texts.comment, texts.reply]) assert.deepEqual(await holding(gone), [], gone);
    assert.deepEqual(await holding(texts.kept), [staff.id], 'another comment keeps its text');
    const told = await service.from('notifications').select('user_id, metadata').contains('metadata', { reply_comment_id: comment });
    assert.deepEqual(told.data.map((n) => [n.user_id, n.metadata.body_preview]), [[staff.id, undefined]],
      'the notification stays and still opens the post');

    assert.equal((await staff.client.from('founder_updates').delete().eq('id', post).select('id')).data.length, 1);
    assert.deepEqual(await holding(texts.kept), [], 'a comment deleted with its post');
    await waitUntil(async () => (await holding(texts.post)).length === 0, 90_000);
    const posted = await postNotices(post, members - 1);
    assert.ok(posted.every((n) => !('body_preview' in n.metadata)));
    const [{ count }] = await withDatabase(async (db) => (await db.query(
      "select count(*)::int from public.notifications where metadata ->> 'reply_comment_id' = $1", [kept])).rows);
    assert.equal(count, 1);
  });

  it('removes replies at every depth with their comment or post, and keeps replies in their post', async () => {
    const post = await newPost(staff.id);
    const chain = [];
    let parent = null;
    for (let depth = 0; depth < 50; depth += 1) {
      const author = depth % 2 ? b : a;
      const { data, error } = await author.client
        .from('update_comments')
        .insert({ founder_update_id: post, user_id: author.id, parent_id: parent, body: `depth ${depth}` })
        .select('id')
        .single();
      assert.equal(error, null);
      chain.push(data.id);
      parent = data.id;
    }
    const remaining = async () => (await service.from('update_comments').select('id').eq('founder_update_id', post)).data.length;

    const deleted = await a.client.from('update_comments').delete().eq('id', chain[10]).select('id');
    assert.equal(deleted.data.length, 1);
    assert.equal(await remaining(), 10, 'everything below the 11th comment went with it, whoever wrote it');

    const other = await newPost(staff.id);
    const crossed = await a.client.from('update_comments').insert({ founder_update_id: other, user_id: a.id, parent_id: chain[0], body: 'x' });
    assert.ok(crossed.error, 'a reply cannot answer a comment of another post');

    await staff.client.from('founder_updates').delete().eq('id', post);
    assert.equal(await remaining(), 0, 'deleting the post deletes its comments');
  });

  it('serves the command center figures to staff only', async () => {
    const expectedKeys = [
      'allowed', 'generated_at', 'total_registered_users', 'dau_today', 'dau_yesterday', 'wau_7d', 'wau_prev_7d',
      'total_zorva_distributed', 'whop_credits_today', 'whop_credits_week', 'whop_credits_all_time', 'packs_sold_today',
      'packs_sold_week', 'avg_zorva_per_user', 'signups_roll_7d', 'signups_prev_7d', 'whop_roll_7d', 'whop_prev_7d',
      'signups_chart', 'whop_chart', 'recent_signups', 'recent_purchases', 'top_whales', 'top10_leaderboard',
    ].sort();
    const callersCases = [
      { who: 'owner', allowed: true },
      { who: 'staff', allowed: true },
      { who: 'a', allowed: false },
    ];
    for (const c of callersCases) {
      const { data, error } = await callers()[c.who].rpc('admin_command_center_snapshot');
      assert.equal(error, null, c.who);
      if (!c.allowed) {
        assert.deepEqual(data, { allowed: false }, `${c.who} learns nothing`);
        continue;
      }
      assert.deepEqual(Object.keys(data).sort(), expectedKeys, c.who);
      assert.equal(data.allowed, true);
    }
    const anonymous = await anon.rpc('admin_command_center_snapshot');
    assert.ok(anonymous.error, 'signed out cannot call it');

    const { count } = await service.from('users').select('id', { count: 'exact', head: true });
    const first = (await owner.client.rpc('admin_command_center_snapshot')).data;
    assert.equal(first.total_registered_users, count);
    assert.equal(first.signups_chart.length, 14);
    assert.equal(first.signups_chart.at(-1).date, new Date().toISOString().slice(0, 10));
    assert.ok(first.signups_chart.at(-1).count >= 4);
    assert.ok(first.recent_signups.some((r) => r.username === a.username));
    assert.ok(first.signups_roll_7d >= 4);
    assert.ok(first.dau_today >= 4 && first.wau_7d >= first.dau_today);
    // The money figures come from the economy's tables (checked in economy.test.mjs).
    const [earned] = await withDatabase(async (db) =>
      (await db.query('select coalesce(sum(total_earned), 0)::int as total from public.game_balances')).rows);
    assert.equal(Number(first.total_zorva_distributed), earned.total);
    assert.equal(first.whop_chart.length, 14);
    assert.ok(first.top10_leaderboard.length <= 10);

    // Move b's sign-ins and refreshes back eight days: b leaves today's and this week's counts
    // and joins the week before.
    await withDatabase(async (db) => {
      await db.query("update auth.refresh_tokens set created_at = now() - interval '8 days' where user_id = $1", [b.id]);
      await db.query("update auth.users set last_sign_in_at = now() - interval '8 days' where id = $1", [b.id]);
    });
    const moved = (await owner.client.rpc('admin_command_center_snapshot')).data;
    assert.deepEqual(
      [moved.dau_today, moved.wau_7d, moved.wau_prev_7d],
      [first.dau_today - 1, first.wau_7d - 1, first.wau_prev_7d + 1],
    );
  });

  it('lists the user directory to staff only', async () => {
    await a.client.from('users').update({ location: 'Paris, TX' }).eq('id', a.id);
    for (const who of ['owner', 'staff']) {
      const { data, error } = await callers()[who].rpc('admin_list_users_directory');
      assert.equal(error, null, who);
      const row = data.find((r) => r.username === a.username);
      assert.equal(row.location, 'Paris, TX');
      assert.ok(Date.parse(row.created_at) && Date.parse(row.last_sign_in_at), `${who} sees join and sign-in times`);
      const times = data.map((r) => Date.parse(r.created_at));
      assert.deepEqual(times, [...times].sort((x, y) => y - x), 'newest first');
    }
    const member = await a.client.rpc('admin_list_users_directory');
    assert.equal(member.error?.message, 'Admin access only.');
    assert.equal(member.error?.code, '42501');
    const anonymous = await anon.rpc('admin_list_users_directory');
    assert.ok(anonymous.error);
    assert.equal(anonymous.data, null);
  });

  describe('live channels', () => {
    function listen(member, table, event = '*', filter = undefined) {
      const received = [];
      let status = null;
      member.client.realtime.setAuth(member.session.access_token);
      const channel = member.client
        .channel(`${table}:${crypto.randomUUID()}`)
        .on('postgres_changes', { event, schema: 'public', table, ...(filter ? { filter } : {}) }, (payload) => received.push(payload))
        .subscribe((s) => { status = s; });
      return { channel, received, ready: () => waitUntil(() => status === 'SUBSCRIBED') };
    }

    after(async () => {
      await Promise.all([a.client.removeAllChannels(), b.client.removeAllChannels()]);
    });

    it('publishes a post\'s delete with its id', async () => {
      const post = await newPost(staff.id);
      const feed = listen(a, 'founder_updates');
      await feed.ready();
      await staff.client.from('founder_updates').delete().eq('id', post);
      // Deletes of earlier tests may still be on their way: this post's own delete must arrive.
      await waitUntil(() => feed.received.some((p) => p.eventType === 'DELETE' && p.old.id === post));
    });

    it('publishes a comment\'s delete with its post id and nothing of its text', async () => {
      const post = await newPost(staff.id);
      const comment = await newComment(post, a.id, null, 'secret words');
      const thread = listen(b, 'update_comments');
      await thread.ready();
      await a.client.from('update_comments').delete().eq('id', comment);
      const ownDelete = (p) => p.eventType === 'DELETE' && p.old.id === comment;
      await waitUntil(() => thread.received.some(ownDelete));
      const { old } = thread.received.find(ownDelete);
      assert.deepEqual(old, { id: comment, founder_update_id: post });
    });

    it('publishes a notification\'s delete with its id alone', async () => {
      const mine = await newNotification(a.id);
      const own = listen(a, 'notifications');
      const other = listen(b, 'notifications');
      await Promise.all([own.ready(), other.ready()]);
      await a.client.from('notifications').delete().eq('id', mine);
      await waitUntil(() => own.received.some((p) => p.eventType === 'DELETE' && p.old.id === mine));
      await sleep(200);
      for (const payload of [...own.received, ...other.received].filter((p) => p.eventType === 'DELETE')) {
        assert.deepEqual(Object.keys(payload.old), ['id'], 'nothing of the row but its id');
      }
    });

    it('delivers a notification only to its owner, whatever filter another member sends', async () => {
      const own = listen(a, 'notifications', 'INSERT', `user_id=eq.${a.id}`);
      const prying = listen(b, 'notifications', 'INSERT', `user_id=eq.${a.id}`);
      await Promise.all([own.ready(), prying.ready()]);
      const post = await newPost(staff.id);
      // The rows are made from the post's queue, within seconds.
      await waitUntil(() => own.received.some((p) => p.new.metadata?.founder_update_id === post), 90_000);
      await sleep(300);
      assert.deepEqual(prying.received, []);
    });
  });
});
