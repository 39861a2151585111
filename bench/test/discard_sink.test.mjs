// The discard sink's SigV4: the URLs it presigns are those the AWS signer makes for the same key
// and time, and it takes a storage request only when its signature (presigned query or
// Authorization header) matches what the AWS signer makes, refusing any other with 403. The sink
// runs as two worker processes here, as in the benchmarks, and every request comes on a
// connection of its own, so that the requests of one upload reach different workers.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash, createHmac } from 'node:crypto';
import http from 'node:http';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

const require = createRequire(new URL('../../testbed/package.json', import.meta.url));
const { SignatureV4 } = require('@smithy/signature-v4');

// The hash the AWS signer asks for: SHA-256, or HMAC-SHA256 when given a secret.
class Sha256 {
  constructor(secret) {
    this.h = secret ? createHmac('sha256', Buffer.from(secret)) : createHash('sha256');
  }
  update(data) {
    this.h.update(typeof data === 'string' ? Buffer.from(data) : data);
  }
  async digest() {
    return new Uint8Array(this.h.digest());
  }
}

const SINK_SECRET = 'sink-secret-key-for-presigned-urls';
let sink;
let base;
let statsURL;

before(async () => {
  sink = spawn(process.execPath, [new URL('../discard_sink.mjs', import.meta.url).pathname], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, SINK_WORKERS: '2' },
  });
  [base, statsURL] = await new Promise((resolve, reject) => {
    let out = '';
    sink.stdout.on('data', (c) => {
      out += c;
      const m = /SINK_URL=(\S+)\nSINK_STATS_URL=(\S+)\n/.exec(out);
      if (m) resolve([m[1], m[2]]);
    });
    sink.on('exit', (code) => reject(new Error(`sink exited with ${code}`)));
  });
});
after(async () => {
  if (!sink || sink.exitCode !== null) return;
  const exited = new Promise((resolve) => sink.on('exit', resolve));
  sink.kill('SIGTERM');
  await exited;
});

// One request to the sink; answers { status, text }.
function request(method, url, headers = {}, body = '') {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers: { 'content-length': Buffer.byteLength(body), ...headers }, agent: false }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const signer = (accessKeyId, secretAccessKey) =>
  new SignatureV4({ credentials: { accessKeyId, secretAccessKey }, region: 'us-east-1', service: 's3', sha256: Sha256, uriEscapePath: false, applyChecksum: false });

// An HttpRequest of the signer for a URL of the sink.
function signable(method, url, headers = {}) {
  const u = new URL(url);
  return {
    method,
    protocol: 'http:',
    hostname: u.hostname,
    port: Number(u.port),
    path: u.pathname,
    query: Object.fromEntries(u.searchParams),
    headers: { host: u.host, ...headers },
  };
}

function urlOf(r) {
  const q = Object.entries(r.query).map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`).join('&');
  return `http://${r.headers.host}${r.path}?${q}`;
}

async function uploadParams(relativePath, type) {
  const q = new URLSearchParams({ type, 'metadata[buildId]': 'b-1', 'metadata[relativePath]': relativePath });
  const res = await request('GET', `${base}/cloud-builds/s3/params?${q}`);
  assert.equal(res.status, 200, res.text);
  return JSON.parse(res.text).url;
}

describe('the URLs the platform presigns', () => {
  test('carry the SigV4 query the AWS signer makes for the same key, time and signed headers', async () => {
    const url = new URL(await uploadParams('Data/a b+(1).pak', 'image/png'));
    const q = url.searchParams;
    assert.equal(q.get('X-Amz-Algorithm'), 'AWS4-HMAC-SHA256');
    assert.equal(q.get('X-Amz-SignedHeaders'), 'content-type;host');
    assert.match(q.get('X-Amz-Credential'), /^SINK_ACCESS_KEY\/\d{8}\/us-east-1\/s3\/aws4_request$/);
    const d = q.get('X-Amz-Date');
    const when = new Date(`${d.slice(0, 4)}-${d.slice(4, 6)}-${d.slice(6, 8)}T${d.slice(9, 11)}:${d.slice(11, 13)}:${d.slice(13, 15)}Z`);
    // As the S3 presigner does: an unsigned payload, named in the query.
    const unsigned = signable('PUT', url.href, { 'content-type': 'image/png', 'X-Amz-Content-Sha256': 'UNSIGNED-PAYLOAD' });
    for (const k of Object.keys(unsigned.query)) if (k.startsWith('X-Amz-')) delete unsigned.query[k];
    const expected = await signer('SINK_ACCESS_KEY', SINK_SECRET).presign(unsigned, {
      signingDate: when, expiresIn: Number(q.get('X-Amz-Expires')), signableHeaders: new Set(['content-type']),
    });
    assert.equal(q.get('X-Amz-Signature'), expected.query['X-Amz-Signature']);
  });

  // Each case changes one thing the signature covers; the sink must refuse it before the body.
  const tampered = [
    ['as signed', (u) => u, 'image/png', 200],
    ['another content type', (u) => u, 'text/plain', 403],
    ['another object key', (u) => u.replace('/b-1/', '/b-2/'), 'image/png', 403],
    ['a changed signature', (u) => u.replace(/X-Amz-Signature=(.)/, (_, c) => `X-Amz-Signature=${c === '0' ? '1' : '0'}`), 'image/png', 403],
    ['an added parameter', (u) => `${u}&partNumber=2`, 'image/png', 403],
    ['no signature', (u) => u.replace(/&X-Amz-Signature=[0-9a-f]+/, ''), 'image/png', 403],
  ];
  for (const [name, change, type, status] of tampered) {
    test(`a PUT with ${name} gets ${status}`, async () => {
      const url = change(await uploadParams('Data/x.png', 'image/png'));
      const res = await request('PUT', url, { 'content-type': type }, 'x'.repeat(1000));
      assert.equal(res.status, status, res.text);
    });
  }

  test('a part URL is signed for its upload ID and part number, by whichever worker answers', async () => {
    const started = await request('POST', `${base}/cloud-builds/s3/multipart`, { 'content-type': 'application/json' },
      JSON.stringify({ metadata: { buildId: 'b-1', relativePath: 'Big.pak' } }));
    const { uploadId, key } = JSON.parse(started.text);
    assert.equal(key, 'b-1/Big.pak');
    // Each worker in turn answers one of the part URL requests (a connection each).
    for (const n of [3, 4]) {
      const res = await request('GET', `${base}/cloud-builds/s3/multipart/${uploadId}/${n}`);
      const { url } = JSON.parse(res.text);
      assert.match(url, /\/orvak-builds\/b-1\/Big\.pak\?/);
      assert.equal((await request('PUT', url, {}, 'part')).status, 200);
      assert.equal((await request('PUT', url.replace(`partNumber=${n}`, `partNumber=${n + 1}`), {}, 'part')).status, 403);
    }
  });
});

describe('requests signed by S3 clients', () => {
  const body = 'y'.repeat(4096);
  const hash = createHash('sha256').update(body).digest('hex');
  const cases = [
    ['the right secret', 'S3RVER', {}, 200],
    ['a wrong secret', 'WRONG', {}, 403],
    ['an unknown access key', 'S3RVER', { keyId: 'NOBODY' }, 403],
    ['a header changed after signing', 'S3RVER', { after: { 'x-amz-meta-a': 'changed' } }, 403],
  ];
  for (const [name, secret, opts, status] of cases) {
    test(`an Authorization header with ${name} gets ${status}`, async () => {
      const r = signable('PUT', `${base}/orvak-builds/rclone/d000/f 1.bin`, {
        'x-amz-content-sha256': hash, 'x-amz-meta-a': 'signed', 'content-length': String(body.length),
      });
      r.path = '/orvak-builds/rclone/d000/f%201.bin';
      const signed = await signer(opts.keyId ?? 'S3RVER', secret).sign(r);
      const res = await request('PUT', `${base}${r.path}`, { ...signed.headers, ...opts.after }, body);
      assert.equal(res.status, status, res.text);
    });
  }

  test('a URL presigned by the AWS signer is taken until it expires', async () => {
    const r = signable('PUT', `${base}/orvak-builds/k/v.bin`, { 'X-Amz-Content-Sha256': 'UNSIGNED-PAYLOAD' });
    const fresh = await signer('S3RVER', 'S3RVER').presign(r, { expiresIn: 60 });
    assert.equal((await request('PUT', urlOf(fresh), {}, 'z')).status, 200);
    const old = await signer('S3RVER', 'S3RVER').presign(r, { expiresIn: 60, signingDate: new Date(Date.now() - 3600_000) });
    assert.equal((await request('PUT', urlOf(old), {}, 'z')).status, 403);
  });
});

describe('the count of connections and requests', () => {
  const stats = async () => JSON.parse((await request('GET', statsURL)).text);
  test('sums what every worker accepted since the start', async () => {
    const first = await stats();
    for (let i = 0; i < 3; i++) await request('GET', `${base}/raw/none`);
    // The same connection for two more requests.
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    for (let i = 0; i < 2; i++) {
      await new Promise((resolve, reject) => {
        http.get(`${base}/raw/kept`, { agent }, (res) => { res.resume(); res.on('end', resolve); }).on('error', reject);
      });
    }
    agent.destroy();
    const second = await stats();
    assert.deepEqual({ connections: second.connections - first.connections, requests: second.requests - first.requests },
      { connections: 4, requests: 5 });
  });
});
