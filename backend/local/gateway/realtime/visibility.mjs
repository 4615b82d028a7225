// What each subscriber may see of each change: whether the table's select policies for its role
// admit the change's own values (the new row of an insert or update, the old row of a delete) under
// its claims, and then which columns its role may select. Nothing is looked up in the table: a
// version is judged as it was written, whatever became of the row since.
import crypto from 'node:crypto';
import pg from 'pg';

// The API roles a judgement may take (a verified token carries one of them).
const apiRoles = new Set(['anon', 'authenticated', 'service_role']);

export function quoteIdent(name) {
  return `"${name.replace(/"/g, '""')}"`;
}

export function roleOf(claims) {
  return apiRoles.has(claims?.role) ? claims.role : 'anon';
}

// The judgement of one (table, role): the function below, called with each subscriber's claims and
// the change's values, answers whether the select policies admit them. The policies' expressions are
// evaluated on the values bound under the table's own name, so that they name its columns as in the
// table; what they ask of other tables (a sub-select, a function such as public.is_staff()) is asked
// of the database as it is, as the subscriber. Being plpgsql, the expression's plan is made once per
// connection, and each call takes its own claims before it is evaluated (a sub-select that reads them
// is evaluated again for each call).
//
// A policy's text is the table owner's, not the gateway's: the body is quoted with a tag drawn afresh
// until the body does not hold it, so that no literal in a policy can end the body early, and the
// statement is sent through the extended protocol, which runs one statement and no more.
function judgeFunction(name, relation, table, condition) {
  const body = `
    begin
      perform set_config('request.jwt.claims', p_claims, true);
      return coalesce((select ${condition} from jsonb_populate_record(null::${relation}, p_values) as ${quoteIdent(table)}), false);
    end
    `;
  let tag;
  do tag = `$judge_${crypto.randomBytes(6).toString('hex')}$`; while (body.includes(tag));
  return `create or replace function pg_temp.${quoteIdent(name)}(p_claims text, p_values jsonb)
    returns boolean language plpgsql as ${tag}${body}${tag}`;
}

// One group's judgement in one statement, as the group's role (the statement's own setting, gone when
// it ends). A commit reaches the stream a moment before other sessions see it, and a policy that
// reads other tables must see what it wrote: for such a policy the writers' transactions are given,
// and the statement first waits, in the server, until each is in its snapshot (the epoch is the
// snapshot's, one less for an xid from before its wraparound), for at most p_wait_ms. Each item is a
// change's values (an element of p_values) judged under a subscriber's claims (of p_claims), so that
// neither is sent more than once.
const groupFunction = `create or replace function pg_temp.realtime_judge(p_role text, p_judge text, p_xids bigint[],
    p_claims text[], p_values jsonb, p_value_of integer[], p_claims_of integer[], p_wait_ms integer)
  returns table (readable boolean) language plpgsql as $f$
  declare
    v_until timestamptz := clock_timestamp() + make_interval(secs => p_wait_ms / 1000.0);
  begin
    while cardinality(p_xids) > 0 and clock_timestamp() < v_until
      and not (select coalesce(bool_and(coalesce(pg_visible_in_snapshot(((((pg_snapshot_xmax(s)::text::bigint >> 32)
                 - case when x > (pg_snapshot_xmax(s)::text::bigint & 4294967295) then 1 else 0 end) << 32)
                 | x)::text::xid8, s), true)), true)
                 from pg_current_snapshot() s, unnest(p_xids) x) loop
      perform pg_sleep(0.001);
    end loop;
    perform set_config('role', p_role, true);
    return query execute format(
      'select pg_temp.%I($1[i.c], $2 -> i.v) from unnest($3, $4) with ordinality i (v, c, n) order by i.n',
      p_judge) using p_claims, p_values, p_value_of, p_claims_of;
  end
  $f$`;

// The longest a judgement waits for the writers' transactions to be seen.
const visibleWithinMs = 2000;

// Errors that say nothing of the item judged but of the moment (a cancelled statement, a lost or
// ending connection, a conflict, a shortage): the judgement is tried again later, not answered "no".
const momentary = /^(08|40|53|57|58|XX)/;

export function createVisibility({ pool, connection, connections = 4 }) {
  // Judgements take connections of their own, kept open: the first change after a quiet spell should
  // not wait for a new connection's sign-in.
  const judgePool = new pg.Pool({ ...connection, max: connections, idleTimeoutMillis: 0 });
  judgePool.on('error', () => {});
  // The functions each connection holds, by name.
  const made = new WeakMap();

  // What decides what a role may see of a table: whether row security applies to it, the USING
  // expressions of its select policies for the role (either kind), whether any of them may read
  // more than the row and the claims (a sub-select, or a function other than the catalogue's and the
  // claims' own), the columns it may select, and whether a delete's old row carries every column
  // (replica identity full). Looked up again after a second, so a changed policy or grant takes
  // effect within one.
  const rules = new Map();
  async function ruleOf(relation, table, role) {
    const key = `${relation} ${role}`;
    const cached = rules.get(key);
    if (cached && Date.now() - cached.at < 1000) return cached.value;
    const { rows } = await pool.query(
      `select c.relrowsecurity and not r.rolbypassrls as applies, c.relreplident = 'f' as full_identity,
              array(select coalesce(p.qual, 'false') from pg_policies p
                     where p.schemaname = n.nspname and p.tablename = c.relname and p.cmd in ('SELECT', 'ALL')
                       and p.permissive = 'PERMISSIVE' and p.roles && array[$2, 'public']::name[] order by p.policyname) as permissive,
              array(select coalesce(p.qual, 'false') from pg_policies p
                     where p.schemaname = n.nspname and p.tablename = c.relname and p.cmd in ('SELECT', 'ALL')
                       and p.permissive = 'RESTRICTIVE' and p.roles && array[$2, 'public']::name[] order by p.policyname) as restrictive,
              coalesce((select bool_or(p.polqual::text like '%{SUBLINK %' or exists (
                         select 1 from pg_depend d
                           left join pg_proc f on d.refclassid = 'pg_proc'::regclass and f.oid = d.refobjid
                           left join pg_operator o on d.refclassid = 'pg_operator'::regclass and o.oid = d.refobjid
                           join pg_namespace fn on fn.oid = coalesce(f.pronamespace, o.oprnamespace)
                          where d.classid = 'pg_policy'::regclass and d.objid = p.oid
                            and fn.nspname <> 'pg_catalog'
                            and not (fn.nspname = 'auth' and f.proname in ('uid', 'jwt', 'role', 'email'))))
                          from pg_policy p
                         where p.polrelid = c.oid and p.polcmd in ('r', '*')
                           and (p.polroles && array[r.oid, 0::oid])), true) as reads_beyond,
              array(select a.attname::text from pg_attribute a
                     where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
                       and has_column_privilege(r.oid, c.oid, a.attnum, 'SELECT')) as columns
         from pg_class c join pg_namespace n on n.oid = c.relnamespace, pg_roles r
        where c.oid = to_regclass($1) and r.rolname = $2`,
      [relation, role],
    );
    const found = rows[0];
    let condition = 'false';
    if (found && !found.applies) condition = 'true';
    // A policy that admits every row needs no judgement.
    else if (found?.permissive.includes('true') && !found.restrictive.length) condition = 'true';
    else if (found?.permissive.length) {
      condition = [found.permissive.map((q) => `(${q})`).join(' or '), ...found.restrictive.map((q) => `(${q})`)]
        .map((part) => `(${part})`)
        .join(' and ');
    }
    const columns = new Set(found?.columns || []);
    let judge = null;
    if (condition !== 'true' && condition !== 'false') {
      const name = `realtime_judge_${crypto.createHash('sha256').update(`${relation} ${condition}`).digest('hex').slice(0, 24)}`;
      judge = { name, text: judgeFunction(name, relation, table, condition) };
    }
    const value = { condition, judge, columns, fullIdentity: Boolean(found?.full_identity), waits: found?.reads_beyond !== false };
    rules.set(key, { at: Date.now(), value });
    return value;
  }

  // The answers of one group's items ([claims as text, values] each, the same values object for the
  // items of one change), in their order. An item whose values make a policy fail (a failed cast,
  // say) is judged alone, and is not readable; a failure of the connection or of the moment fails
  // the whole group (and its batch, which is tried again).
  async function judgeGroup(role, judge, xids, items) {
    const client = await judgePool.connect();
    let broken;
    try {
      let held = made.get(client);
      if (!held) made.set(client, (held = new Set()));
      if (!held.has('realtime_judge')) {
        await client.query(groupFunction);
        held.add('realtime_judge');
      }
      if (!held.has(judge.name)) {
        try {
          await client.query({ text: judge.text, queryMode: 'extended' });
        } catch (error) {
          // Policies the database cannot make a judgement of admit nothing.
          if (error.code && !momentary.test(error.code)) return items.map(() => false);
          throw error;
        }
        held.add(judge.name);
      }
      const ask = async (part) => {
        const claims = [];
        const claimsAt = new Map();
        const values = [];
        const valuesAt = new Map();
        const valueOf = [];
        const claimsOf = [];
        for (const [text, row] of part) {
          if (!claimsAt.has(text)) claimsAt.set(text, claims.push(text));
          if (!valuesAt.has(row)) valuesAt.set(row, values.push(row) - 1);
          claimsOf.push(claimsAt.get(text));
          valueOf.push(valuesAt.get(row));
        }
        const { rows } = await client.query({
          name: 'realtime_judge',
          text: 'select readable from pg_temp.realtime_judge($1, $2, $3, $4, $5, $6, $7, $8)',
          values: [role, judge.name, xids, claims, JSON.stringify(values), valueOf, claimsOf, visibleWithinMs],
        });
        if (rows.length !== part.length) throw new Error('a judgement answered the wrong number of rows');
        return rows.map((r) => r.readable === true);
      };
      const split = async (part) => {
        try {
          return await ask(part);
        } catch (error) {
          if (!error.code || momentary.test(error.code)) throw error;
          if (part.length === 1) return [false];
          const half = Math.ceil(part.length / 2);
          return [...(await split(part.slice(0, half))), ...(await split(part.slice(half)))];
        }
      };
      return await split(items);
    } catch (error) {
      // The connection is not reused after a failure: it may be gone, or mid-statement.
      broken = error;
      throw error;
    } finally {
      client.release(broken);
    }
  }

  // Judges changes for their subscribers, in one statement per table and role (a large group shared
  // out over the connections). jobs are { change, claimsList }; answers, for each job, a Map from
  // each of its claims to what the subscriber may see, { columns, fullIdentity } (whether the old row
  // carries every column), or null when it may see nothing. A subscriber sees a change only when it
  // may select the key. The changes are not written to: one may be judged again.
  async function judge(jobs) {
    const answers = jobs.map(({ claimsList }) => new Map(claimsList.map((claims) => [claims, null])));
    const groups = new Map();
    const texts = new Map();
    const textOf = (claims) => {
      if (!texts.has(claims)) texts.set(claims, JSON.stringify(claims || { role: 'anon' }));
      return texts.get(claims);
    };
    for (const [j, { change, claimsList }] of jobs.entries()) {
      if (!change.pk.length) continue;
      const relation = `${quoteIdent(change.schema)}.${quoteIdent(change.table)}`;
      const values = valuesOf(change);
      const xid = change.type !== 'DELETE' && Number.isSafeInteger(change.xid) && change.xid > 0 ? change.xid : null;
      for (const claims of claimsList) {
        const role = roleOf(claims);
        // A rule that cannot be read fails the batch: that is no answer.
        const rule = await ruleOf(relation, change.table, role);
        if (!change.pk.every((key) => rule.columns.has(key.name)) || rule.condition === 'false') continue;
        const seen = { columns: rule.columns, fullIdentity: rule.fullIdentity };
        if (!rule.judge) {
          answers[j].set(claims, seen);
          continue;
        }
        const key = `${role} ${rule.judge.name}`;
        if (!groups.has(key)) groups.set(key, { role, rule, xids: new Set(), items: [], of: [] });
        const group = groups.get(key);
        if (xid && rule.waits) group.xids.add(xid);
        group.items.push([textOf(claims), values]);
        group.of.push({ j, claims, seen });
      }
    }
    const parts = [];
    for (const group of groups.values()) {
      const size = Math.max(500, Math.ceil(group.items.length / connections));
      for (let at = 0; at < group.items.length; at += size) parts.push({ group, at, items: group.items.slice(at, at + size) });
    }
    await Promise.all(parts.map(async ({ group, at, items }) => {
      const readable = await judgeGroup(group.role, group.rule.judge, [...group.xids], items);
      readable.forEach((yes, i) => {
        if (!yes) return;
        const { j, claims, seen } = group.of[at + i];
        answers[j].set(claims, seen);
      });
    }));
    return answers;
  }

  return {
    judge,
    async close() {
      await judgePool.end().catch(() => {});
    },
  };
}

// The values a change is judged by, as the row would hold them: a json or jsonb value comes from the
// stream as its text.
function valuesOf(change) {
  const row = change.type === 'DELETE' ? change.old : change.record;
  const values = { ...row };
  for (const column of change.columns) {
    if ((column.type === 'jsonb' || column.type === 'json') && typeof values[column.name] === 'string') {
      try {
        values[column.name] = JSON.parse(values[column.name]);
      } catch {
        // Left as text: a policy reading it sees a JSON string.
      }
    }
  }
  return values;
}
