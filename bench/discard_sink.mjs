// A discard sink for throughput benchmarks: it reads every request body and throws it away.
// It speaks just enough of two protocols to let each client run its normal upload:
//  - the Orvak platform as orvak uses it (session exchange, build creation, registration,
//    upload parameters and multipart endpoints of the cloud-builds service, upload-done). Its
//    upload and part URLs are presigned with AWS Signature V4 query parameters (X-Amz-Algorithm,
//    X-Amz-Credential, X-Amz-Date, X-Amz-Expires, X-Amz-SignedHeaders, X-Amz-Signature; the
//    single PUT signs its Content-Type too), with a signing key derived once per day and
//    cached, as a real platform does, and they point back at the sink;
//  - the S3 API as `aws s3 cp`, `rclone copy` and `curl -T` use it (PUT object, multipart
//    create, part, complete, an empty bucket listing, HEAD 404), path style, in bucket
//    "orvak-builds".
// Every storage request is checked before its body is read: a presigned URL's signature and
// expiry, or the Authorization header of a signed request (SigV4 over the headers it names and
// the payload hash the client declares in x-amz-content-sha256; the body itself is not hashed,
// as it isn't on an UNSIGNED-PAYLOAD presigned PUT either). A bad or missing signature gets 403
// and the connection is closed without reading the body. `curl -T` streams to /raw/..., which
// takes any body unsigned: the floor of one stream into this sink.
// It runs as several worker processes on one port (Node's cluster module; SINK_WORKERS, default
// 1), as a platform and a store run on many cores: one Node process would cap the client that
// makes the most requests. The workers share nothing but the signing secrets: an upload ID
// carries its object key, so any worker answers any request. The primary counts the TCP
// connections the workers accepted, for the clients' connections per file.
// Usage: SINK_WORKERS=4 node discard_sink.mjs [port]
//   prints SINK_URL=http://127.0.0.1:<port> and SINK_STATS_URL=http://127.0.0.1:<port2>, where a
//   GET answers {"connections": n, "requests": n} summed over the workers since the start.
// Keys: the platform presigns as SINK_ACCESS_KEY; S3 clients sign as S3RVER / S3RVER (as for the
// test bed's store).
import cluster from 'node:cluster';
import http from 'node:http';
import { createHmac, hash, randomUUID, timingSafeEqual } from 'node:crypto';

const port = Number(process.argv[2] ?? 0);
const REGION = 'us-east-1';
const SERVICE = 's3';
const BUCKET = 'orvak-builds';
const PRESIGN_KEY_ID = 'SINK_ACCESS_KEY';
const SECRETS = new Map([
  [PRESIGN_KEY_ID, 'sink-secret-key-for-presigned-urls'],
  ['S3RVER', 'S3RVER'],
]);
const EXPIRES_SECONDS = 3600;
let nextUpload = 0;
const stats = { signed: 0, rejected: 0, bytes: 0, connections: 0, requests: 0 };

// A multipart upload ID names its object key, so that the worker that answers a part or the
// completion needs no record of the start.
const uploadIdFor = (key) => `up-${process.pid}-${++nextUpload}-${Buffer.from(key).toString('base64url')}`;
const keyOfUpload = (uploadId) => {
  const m = /^up-\d+-\d+-([A-Za-z0-9_-]*)$/.exec(uploadId);
  return m ? Buffer.from(m[1], 'base64url').toString() : undefined;
};

// --- SigV4 -------------------------------------------------------------------------------

// RFC 3986 encoding as S3 signs it: everything but A-Z a-z 0-9 - . _ ~ is %XX.
function s3Encode(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

function decode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// The canonical URI: each path segment decoded, then encoded the S3 way ('/' kept).
function canonicalPath(rawPath) {
  return rawPath.split('/').map((s) => s3Encode(decode(s))).join('/');
}

// The decoded [key, value] pairs of a raw query, in their order.
function queryPairs(rawQuery) {
  const pairs = [];
  for (const item of rawQuery ? rawQuery.split('&') : []) {
    if (item === '') continue;
    const eq = item.indexOf('=');
    pairs.push([decode(eq < 0 ? item : item.slice(0, eq)), decode(eq < 0 ? '' : item.slice(eq + 1))]);
  }
  return pairs;
}

const comparePairs = (a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0);

// The canonical query string of decoded pairs, leaving out `skip` (the signature itself).
function canonicalQuery(pairs, skip) {
  const encoded = [];
  for (const [k, v] of pairs) if (k !== skip) encoded.push([s3Encode(k), s3Encode(v)]);
  encoded.sort(comparePairs);
  return encoded.map(([k, v]) => `${k}=${v}`).join('&');
}

const sha256Hex = (text) => hash('sha256', text);
const hmac = (key, text) => createHmac('sha256', key).update(text).digest();

// The signing key of (secret, day): derived once per day and key, then reused.
const signingKeys = new Map();
function signingKey(secret, day) {
  const id = `${secret}\n${day}`;
  let key = signingKeys.get(id);
  if (!key) {
    if (signingKeys.size > 16) signingKeys.clear();
    key = hmac(hmac(hmac(hmac(`AWS4${secret}`, day), REGION), SERVICE), 'aws4_request');
    signingKeys.set(id, key);
  }
  return key;
}

function signature(secret, amzDate, scope, canonicalRequest) {
  const toSign = `AWS4-HMAC-SHA256\n${amzDate}\n${scope}\n${sha256Hex(canonicalRequest)}`;
  return createHmac('sha256', signingKey(secret, amzDate.slice(0, 8))).update(toSign).digest('hex');
}

// "20261215T201800Z" for the current second (made once a second).
let dateSecond = -1;
let dateText = '';
function amzDateNow() {
  const now = Date.now();
  const second = Math.floor(now / 1000);
  if (second !== dateSecond) {
    dateSecond = second;
    dateText = new Date(second * 1000).toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
  }
  return dateText;
}

function canonicalHeaders(names, headerOf) {
  let out = '';
  for (const n of names) out += `${n}:${String(headerOf(n) ?? '').trim().replace(/\s+/g, ' ')}\n`;
  return out;
}

// A presigned URL for `method` on `path` (already in its canonical wire form: every segment
// S3-encoded, as keyPath makes it) with `extra` query parameters; `headers` maps the signed
// headers beside host to their values. The query is written in canonical order and encoding, so
// it is its own canonical form.
function presign(base, method, path, extra, headers = {}) {
  const amzDate = amzDateNow();
  const day = amzDate.slice(0, 8);
  const scope = `${day}/${REGION}/${SERVICE}/aws4_request`;
  const all = { host: new URL(base).host };
  for (const [k, v] of Object.entries(headers)) all[k.toLowerCase()] = v;
  const names = Object.keys(all).sort();
  const params = [
    ['X-Amz-Algorithm', 'AWS4-HMAC-SHA256'],
    ['X-Amz-Content-Sha256', 'UNSIGNED-PAYLOAD'],
    ['X-Amz-Credential', `${PRESIGN_KEY_ID}/${scope}`],
    ['X-Amz-Date', amzDate],
    ['X-Amz-Expires', String(EXPIRES_SECONDS)],
    ['X-Amz-SignedHeaders', names.join(';')],
  ];
  for (const [k, v] of Object.entries(extra)) params.push([k, String(v)]);
  const pairs = params.map(([k, v]) => [s3Encode(k), s3Encode(v)]);
  pairs.sort(comparePairs);
  const query = pairs.map(([k, v]) => `${k}=${v}`).join('&');
  const canonical = `${method}\n${path}\n${query}\n${canonicalHeaders(names, (n) => all[n])}\n${names.join(';')}\nUNSIGNED-PAYLOAD`;
  const sig = signature(SECRETS.get(PRESIGN_KEY_ID), amzDate, scope, canonical);
  return `${base}${path}?${query}&X-Amz-Signature=${sig}`;
}

function sameHex(a, b) {
  return typeof a === 'string' && a.length === b.length && timingSafeEqual(Buffer.from(a), Buffer.from(b));
}

// Checks the SigV4 signature of a storage request (presigned query or Authorization header);
// answers an error text, or '' when the request is signed right.
function verify(req, rawPath, rawQuery) {
  const headerOf = (n) => req.headers[n];
  const pairs = queryPairs(rawQuery);
  const q = new Map(pairs);
  let keyId, day, amzDate, signedNames, given, payloadHash;
  if (q.has('X-Amz-Signature')) {
    if (q.get('X-Amz-Algorithm') !== 'AWS4-HMAC-SHA256') return 'unknown algorithm';
    [keyId, day] = (q.get('X-Amz-Credential') ?? '').split('/');
    amzDate = q.get('X-Amz-Date') ?? '';
    const t = Date.UTC(+amzDate.slice(0, 4), +amzDate.slice(4, 6) - 1, +amzDate.slice(6, 8), +amzDate.slice(9, 11),
      +amzDate.slice(11, 13), +amzDate.slice(13, 15));
    if (!(t + Number(q.get('X-Amz-Expires')) * 1000 >= Date.now())) return 'expired';
    signedNames = (q.get('X-Amz-SignedHeaders') ?? '').split(';');
    given = q.get('X-Amz-Signature');
    payloadHash = q.get('X-Amz-Content-Sha256') ?? 'UNSIGNED-PAYLOAD';
  } else {
    const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/[^,]+, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})$/.exec(
      req.headers.authorization ?? '');
    if (!m) return 'no signature';
    [, keyId, day, , given] = m;
    signedNames = m[3].split(';');
    amzDate = req.headers['x-amz-date'] ?? '';
    payloadHash = req.headers['x-amz-content-sha256'] ?? '';
  }
  const secret = SECRETS.get(keyId);
  if (!secret) return 'unknown access key';
  if (amzDate.slice(0, 8) !== day || !signedNames.includes('host')) return 'bad credential scope';
  const scope = `${day}/${REGION}/${SERVICE}/aws4_request`;
  const canonical = [req.method, canonicalPath(rawPath), canonicalQuery(pairs, 'X-Amz-Signature'),
    canonicalHeaders(signedNames, headerOf), signedNames.join(';'), payloadHash].join('\n');
  return sameHex(given, signature(secret, amzDate, scope, canonical)) ? '' : 'signature does not match';
}

// --- Answers ---------------------------------------------------------------------------------

function json(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

function xml(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

// Reads and discards the body, then calls `done(size)`.
function drain(req, done) {
  let size = 0;
  req.on('data', (chunk) => { size += chunk.length; });
  req.on('end', () => { stats.bytes += size; done(size); });
}

const objectKey = (buildId, relativePath) => `${buildId}/${relativePath}`;
const keyPath = (key) => `/${BUCKET}/${key.split('/').map(s3Encode).join('/')}`;

function platform(req, res, url, body) {
  const base = `http://${req.headers.host}`;
  const p = url.pathname;
  if (p.endsWith('/authentication/cli')) return json(res, 200, { sessionToken: `sink-session-${randomUUID()}` });
  if (req.method === 'POST' && p.endsWith('/korrin-server/game-builds')) return json(res, 201, { buildId: randomUUID() });
  if (p.includes('/cloud-builds/register-build-files') || p.includes('/cloud-builds/upload-')) return json(res, 200, {});
  if (p.endsWith('/cloud-builds/s3/params')) {
    const q = url.searchParams;
    const key = objectKey(q.get('metadata[buildId]'), q.get('metadata[relativePath]'));
    const type = q.get('type') || q.get('metadata[type]') || 'application/octet-stream';
    return json(res, 200, { method: 'PUT', url: presign(base, 'PUT', keyPath(key), {}, { 'content-type': type }), fields: {} });
  }
  if (req.method === 'POST' && p.endsWith('/cloud-builds/s3/multipart')) {
    let meta = {};
    try { meta = JSON.parse(body || '{}').metadata ?? {}; } catch { /* an empty key below */ }
    const key = objectKey(meta.buildId, meta.relativePath);
    return json(res, 200, { uploadId: uploadIdFor(key), key });
  }
  const part = p.match(/\/cloud-builds\/s3\/multipart\/([^/]+)\/(\d+)$/);
  if (part) {
    const key = keyOfUpload(part[1]) ?? url.searchParams.get('key') ?? 'unknown';
    return json(res, 200, {
      url: presign(base, 'PUT', keyPath(key), { partNumber: part[2], uploadId: part[1], 'x-id': 'UploadPart' }),
    });
  }
  if (/\/cloud-builds\/s3\/multipart\/[^/]+\/complete$/.test(p)) return json(res, 200, {});
  return undefined;
}

function storage(req, res, url, rawPath, rawQuery) {
  const base = `http://${req.headers.host}`;
  const p = url.pathname;
  if (req.method === 'PUT') {
    return drain(req, (size) => {
      res.writeHead(200, { etag: `"${size.toString(16).padStart(32, '0')}"`, 'content-length': 0 });
      res.end();
    });
  }
  if (req.method === 'POST' && url.searchParams.has('uploads')) {
    return drain(req, () => xml(res, 200, `<?xml version="1.0" encoding="UTF-8"?><InitiateMultipartUploadResult><Bucket>${BUCKET}</Bucket><Key>${p.slice(1)}</Key><UploadId>${uploadIdFor(p.slice(1))}</UploadId></InitiateMultipartUploadResult>`));
  }
  if (req.method === 'POST' && url.searchParams.has('uploadId')) {
    return drain(req, () => xml(res, 200, `<?xml version="1.0" encoding="UTF-8"?><CompleteMultipartUploadResult><Location>${base}${p}</Location><Bucket>${BUCKET}</Bucket><Key>${p.slice(1)}</Key><ETag>"sink"</ETag></CompleteMultipartUploadResult>`));
  }
  if (req.method === 'GET' && (url.searchParams.has('list-type') || url.searchParams.has('prefix') || p.split('/').filter(Boolean).length === 1)) {
    return drain(req, () => xml(res, 200, `<?xml version="1.0" encoding="UTF-8"?><ListBucketResult><Name>${BUCKET}</Name><KeyCount>0</KeyCount><MaxKeys>1000</MaxKeys><IsTruncated>false</IsTruncated></ListBucketResult>`));
  }
  return drain(req, () => { res.writeHead(404, { 'content-length': 0 }); res.end(); });
}

function serve() {
  const server = http.createServer((req, res) => {
    stats.requests++;
    const q = req.url.indexOf('?');
    const rawPath = q < 0 ? req.url : req.url.slice(0, q);
    const rawQuery = q < 0 ? '' : req.url.slice(q + 1);
    const url = new URL(req.url, 'http://sink');
    // The unsigned stream of `curl -T`.
    if (rawPath.startsWith('/raw/')) {
      return drain(req, () => { res.writeHead(200, { 'content-length': 0 }); res.end(); });
    }
    const isPlatform = rawPath.includes('/authentication/') || rawPath.includes('/korrin-server/') ||
      rawPath.includes('/cloud-builds/');
    if (!isPlatform) {
      const problem = verify(req, rawPath, rawQuery);
      if (problem) {
        stats.rejected++;
        const body = `<?xml version="1.0" encoding="UTF-8"?><Error><Code>SignatureDoesNotMatch</Code><Message>${problem}</Message></Error>`;
        res.writeHead(403, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body), connection: 'close' });
        res.end(body, () => req.socket.destroy());
        return;
      }
      stats.signed++;
      return storage(req, res, url, rawPath, rawQuery);
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      if (platform(req, res, url, Buffer.concat(chunks).toString()) === undefined && !res.headersSent) {
        res.writeHead(404, { 'content-length': 0 });
        res.end();
      }
    });
  });
  server.keepAliveTimeout = 65_000;
  server.on('connection', () => { stats.connections++; });
  server.listen(port, '127.0.0.1');
  process.on('message', (m) => {
    if (m === 'stats') process.send({ stats: { connections: stats.connections, requests: stats.requests } });
  });
  process.on('disconnect', () => process.exit(0));
  process.on('SIGTERM', () => {
    process.stderr.write(`sink ${process.pid}: ${stats.signed} signed storage requests, ${stats.rejected} refused, ${stats.bytes} bytes\n`);
    server.closeAllConnections?.();
    server.close(() => process.exit(0));
  });
  process.on('SIGINT', () => {}); // the primary stops the workers
}

// The primary: starts the workers, prints the URLs once all of them listen, sums their counts
// for the stats URL, and stops them on SIGINT or SIGTERM.
function primary() {
  const count = Math.max(1, Number(process.env.SINK_WORKERS ?? 1) || 1);
  const workers = [];
  let listening = 0;
  let sinkPort = 0;
  const statsServer = http.createServer(async (req, res) => {
    const all = await Promise.all(workers.filter((w) => w.isConnected()).map((w) => new Promise((resolve) => {
      const onMessage = (m) => { if (m?.stats) { w.off('message', onMessage); resolve(m.stats); } };
      w.on('message', onMessage);
      w.send('stats');
    })));
    const sum = { connections: 0, requests: 0 };
    for (const s of all) { sum.connections += s.connections; sum.requests += s.requests; }
    json(res, 200, sum);
  });
  cluster.on('listening', (worker, address) => {
    sinkPort = address.port;
    if (++listening === count) {
      statsServer.listen(0, '127.0.0.1', () => {
        process.stdout.write(`SINK_URL=http://127.0.0.1:${sinkPort}\nSINK_STATS_URL=http://127.0.0.1:${statsServer.address().port}\n`);
      });
    }
  });
  for (let i = 0; i < count; i++) workers.push(cluster.fork());
  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    statsServer.close();
    let left = workers.length;
    for (const w of workers) {
      w.on('exit', () => { if (--left === 0) process.exit(0); });
      w.process.kill('SIGTERM');
    }
  };
  for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, stop);
  cluster.on('exit', () => { if (!stopping) stop(); });
}

if (cluster.isPrimary) primary();
else serve();
