// /storage/v1: objects kept as files in the data folder, described by rows of
// storage.objects that are written as the caller, so the row rules decide.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { asCaller } from './caller.mjs';
import { HttpError, objectTooLarge, readBody, readJsonBody, sendJson } from './http.mjs';

const maxObjectBytes = 50 * 1024 * 1024;

function storageError(status, error, message) {
  return new HttpError(status, { statusCode: String(status), error, message });
}

const notFound = () => storageError(404, 'not_found', 'Object not found');

// A type is allowed by a bucket without a list, or by an entry naming it or its family ("image/*");
// parameters (";charset=...") and case do not count.
function typeAllowed(mimetype, allowed) {
  if (!allowed) return true;
  const type = mimetype.split(';')[0].trim().toLowerCase();
  return allowed.some((entry) => {
    const want = String(entry).trim().toLowerCase();
    return want === type || (want.endsWith('/*') && type.startsWith(want.slice(0, -1)));
  });
}

// Object names are user input: they never become file paths themselves.
function checkName(name) {
  if (!name || name.length > 1024 || name.includes('\0') || name.startsWith('/') ||
      name.split('/').some((part) => part === '' || part === '.' || part === '..')) {
    throw storageError(400, 'Invalid Key', 'Invalid key: ' + name.slice(0, 200));
  }
  return name;
}

function checkBucket(bucket) {
  if (!/^[A-Za-z0-9_.-]{1,100}$/.test(bucket)) throw storageError(400, 'Invalid Bucket', 'Invalid bucket name');
  return bucket;
}

function rowDenied(error) {
  return error?.code === '42501' || /row-level security/.test(error?.message || '');
}

export function createStorage({ pool, storageDir }) {
  function fileFor(bucket, name) {
    const key = crypto.createHash('sha256').update(`${bucket}\0${name}`).digest('hex');
    return path.join(storageDir, key.slice(0, 2), key);
  }

  function writeFileAtomically(file, data) {
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    const tmp = `${file}.tmp-${process.pid}-${crypto.randomBytes(4).toString('hex')}`;
    fs.writeFileSync(tmp, data, { mode: 0o600 });
    fs.renameSync(tmp, file);
  }

  // The bucket's own bounds, as its row sets them: file_size_limit in bytes and
  // allowed_mime_types (exact types or "type/*"), each null for none.
  async function bucketOf(name) {
    const { rows: [row] } = await pool.query(
      'select id, file_size_limit, allowed_mime_types from storage.buckets where id = $1', [name],
    );
    if (!row) throw storageError(404, 'Bucket not found', 'Bucket not found');
    return row;
  }

  async function readUpload(req, bucket) {
    const contentType = String(req.headers['content-type'] || '');
    const sizeLimit = Math.min(maxObjectBytes, Number(bucket.file_size_limit) || maxObjectBytes);
    if (contentType.startsWith('multipart/form-data')) {
      const body = await readBody(req, maxObjectBytes);
      const form = await new Request('http://local/', { method: 'POST', headers: { 'content-type': contentType }, body }).formData();
      let file = null;
      for (const [, value] of form.entries()) {
        if (typeof value === 'object' && value !== null && typeof value.arrayBuffer === 'function') file = value;
      }
      if (!file) throw storageError(400, 'Invalid Request', 'No file in the form');
      if (file.size > sizeLimit) throw new HttpError(413, objectTooLarge);
      const cacheControl = String(form.get('cacheControl') || '3600');
      return {
        data: Buffer.from(await file.arrayBuffer()),
        mimetype: file.type || 'application/octet-stream',
        cacheControl: `max-age=${cacheControl.replace(/^max-age=/, '')}`,
      };
    }
    // Read to the service's bound, kept to the bucket's: a body past the bucket's bound and within
    // the service's is answered with the connection still fit for the next request.
    let size = 0;
    const data = await readBody(req, maxObjectBytes, { onChunk: (chunk) => (size += chunk.length) <= sizeLimit });
    if (size > sizeLimit) throw new HttpError(413, objectTooLarge);
    return {
      data,
      mimetype: contentType || 'application/octet-stream',
      cacheControl: String(req.headers['cache-control'] || 'max-age=3600'),
    };
  }

  async function upload(req, res, caller, bucketName, name, { update }) {
    const upsert = !update && String(req.headers['x-upsert'] || '').toLowerCase() === 'true';
    const bucket = await bucketOf(bucketName);
    const { data, mimetype, cacheControl } = await readUpload(req, bucket);
    if (!typeAllowed(mimetype, bucket.allowed_mime_types)) {
      throw storageError(415, 'invalid_mime_type', `mime type ${mimetype} is not supported`);
    }
    const metadata = {
      eTag: `"${crypto.createHash('md5').update(data).digest('hex')}"`,
      size: data.length,
      mimetype,
      cacheControl,
      lastModified: new Date().toISOString(),
      contentLength: data.length,
      httpStatusCode: 200,
    };
    let row;
    try {
      row = await asCaller(pool, caller, async (client) => {
        let result;
        if (update) {
          result = await client.query(
            `update storage.objects set metadata = $3, updated_at = now(), version = gen_random_uuid()::text
             where bucket_id = $1 and name = $2 returning id`,
            [bucketName, name, metadata],
          );
          if (!result.rowCount) throw notFound();
        } else if (upsert) {
          result = await client.query(
            `insert into storage.objects (bucket_id, name, metadata, version) values ($1, $2, $3, gen_random_uuid()::text)
             on conflict (bucket_id, name) do update
               set metadata = excluded.metadata, version = excluded.version, updated_at = now()
             returning id`,
            [bucketName, name, metadata],
          );
        } else {
          result = await client.query(
            `insert into storage.objects (bucket_id, name, metadata, version) values ($1, $2, $3, gen_random_uuid()::text)
             returning id`,
            [bucketName, name, metadata],
          );
        }
        // The row commits only once its file is in place.
        writeFileAtomically(fileFor(bucketName, name), data);
        return result.rows[0];
      });
    } catch (error) {
      if (error instanceof HttpError) throw error;
      if (rowDenied(error)) throw storageError(403, 'Unauthorized', 'new row violates row-level security policy');
      if (error.code === '23505') throw storageError(409, 'Duplicate', 'The resource already exists');
      throw error;
    }
    sendJson(req, res, 200, { Id: row.id, Key: `${bucketName}/${name}` });
  }

  async function sendObject(req, res, bucket, name, metadata) {
    const file = fileFor(bucket, name);
    let data;
    try {
      data = fs.readFileSync(file);
    } catch {
      throw notFound();
    }
    res.writeHead(200, {
      ...res.corsHeaders,
      'content-type': metadata?.mimetype || 'application/octet-stream',
      'content-length': data.length,
      'cache-control': metadata?.cacheControl || 'no-cache',
      etag: metadata?.eTag || '',
      'last-modified': new Date(metadata?.lastModified || Date.now()).toUTCString(),
      // A browser shows an object as its stored type, never as what its bytes look like.
      'x-content-type-options': 'nosniff',
    });
    res.end(req.method === 'HEAD' ? undefined : data);
  }

  async function download(req, res, caller, bucket, name, { isPublic }) {
    let row;
    if (isPublic) {
      ({ rows: [row] } = await pool.query(
        `select o.metadata from storage.objects o join storage.buckets b on b.id = o.bucket_id
         where o.bucket_id = $1 and o.name = $2 and b.public`,
        [bucket, name],
      ));
    } else {
      row = await asCaller(pool, caller, async (client) => {
        const { rows } = await client.query('select metadata from storage.objects where bucket_id = $1 and name = $2', [bucket, name]);
        return rows[0];
      });
    }
    if (!row) throw notFound();
    return sendObject(req, res, bucket, name, row.metadata);
  }

  async function remove(req, res, caller, bucket, names) {
    const removed = await asCaller(pool, caller, async (client) => {
      const { rows } = await client.query(
        'delete from storage.objects where bucket_id = $1 and name = any($2::text[]) returning name, id, metadata, created_at, updated_at',
        [bucket, names],
      );
      return rows;
    });
    for (const row of removed) fs.rmSync(fileFor(bucket, row.name), { force: true });
    sendJson(req, res, 200, removed.map((row) => ({ name: row.name, id: row.id, bucket_id: bucket, metadata: row.metadata })));
  }

  return async function handle(req, res, { rest, caller }) {
    const parts = rest.split('/');
    if (parts[0] !== 'object') throw storageError(404, 'not_found', 'Route not found');
    let index = 1;
    let mode = null;
    if (parts[1] === 'public' || parts[1] === 'authenticated') {
      mode = parts[1];
      index = 2;
    }
    const bucket = checkBucket(decodeURIComponent(parts[index] || ''));
    const rawName = parts.slice(index + 1).join('/');
    if (req.method === 'DELETE' && !rawName) {
      const body = await readJsonBody(req);
      const prefixes = Array.isArray(body.prefixes) ? body.prefixes.filter((p) => typeof p === 'string') : [];
      return remove(req, res, caller, bucket, prefixes);
    }
    const name = checkName(decodeURIComponent(rawName));
    if (req.method === 'GET' || req.method === 'HEAD') {
      return download(req, res, caller, bucket, name, { isPublic: mode === 'public' });
    }
    if (mode) throw storageError(405, 'Method not allowed', 'Method not allowed');
    if (req.method === 'POST') return upload(req, res, caller, bucket, name, { update: false });
    if (req.method === 'PUT') return upload(req, res, caller, bucket, name, { update: true });
    if (req.method === 'DELETE') return remove(req, res, caller, bucket, [name]);
    throw storageError(405, 'Method not allowed', 'Method not allowed');
  };
}
