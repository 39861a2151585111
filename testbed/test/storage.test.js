// Presigned single PUTs and brokered multipart uploads through the recording
// proxy into the real store, the platform's completion rules and the objects
// listing.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';

import { startTestbedProcess } from '../test-support/testbed-process.js';

const MIB5 = 5 * 1024 * 1024;

let tb;
let c;
let buildId;
before(async () => {
  tb = await startTestbedProcess();
  c = await tb.client();
  const res = await c.api('POST', '/game-builds', { gameVersionId: 'game-1', basePath: 'Game', execPath: 'Game.exe' });
  buildId = res.json.buildId;
});
after(() => tb?.stop());

function paramsQuery(relativePath, type) {
  const name = relativePath.split('/').pop();
  return new URLSearchParams({
    filename: name,
    'metadata[basePath]': 'Game',
    'metadata[buildId]': buildId,
    'metadata[name]': name,
    'metadata[relativePath]': relativePath,
    'metadata[type]': type,
    type,
  }).toString();
}

async function uploadParams(relativePath, type) {
  const res = await c.cloud('GET', `/s3/params?${paramsQuery(relativePath, type)}`);
  assert.equal(res.status, 200, res.text);
  return res.json;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** Sends a PUT whose body goes with chunked coding and no Content-Length. */
function chunkedPut(url, contentType, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method: 'PUT', headers: { 'Content-Type': contentType } }, (res) => {
      let text = '';
      res.on('data', (chunk) => {
        text += chunk;
      });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.write(body);
    req.end();
  });
}

describe('single PUT through a presigned URL', () => {
  test('/s3/params answers a presigned PUT to the proxy that stores the object under <buildId>/<relative path>', async () => {
    const params = await uploadParams('Game/Data/My Level (1).pak', 'application/octet-stream');
    assert.equal(params.method, 'PUT');
    assert.deepEqual(params.fields, {});
    const { json: info } = await tb.control('GET', '/info');
    assert.ok(params.url.startsWith(`${info.proxyUrl}/orvak-builds/${buildId}/Game/Data/`), params.url);
    assert.match(new URL(params.url).searchParams.get('X-Amz-SignedHeaders'), /content-type/);

    const put = await fetch(params.url, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: '123456789',
    });
    assert.equal(put.status, 200, await put.text());

    const { json: objects } = await tb.control('GET', `/objects?prefix=${encodeURIComponent(`${buildId}/Game/Data/`)}`);
    assert.deepEqual(objects, [
      {
        key: `${buildId}/Game/Data/My Level (1).pak`,
        size: 9,
        sha256: sha256('123456789'),
        crc64nvme: 'rosUhgp5mIg=',
      },
    ]);
  });

  test('the store refuses a Content-Type other than the signed one', async () => {
    const params = await uploadParams('Game/readme.txt', 'text/plain; charset=utf-8');
    const wrong = await fetch(params.url, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: 'abc' });
    assert.equal(wrong.status, 403);
    assert.match(await wrong.text(), /SignatureDoesNotMatch/);
    const right = await fetch(params.url, {
      method: 'PUT',
      headers: { 'Content-Type': 'text/plain; charset=utf-8' },
      body: 'abc',
    });
    assert.equal(right.status, 200);
  });

  test('a chunked PUT without Content-Length gets 411 MissingContentLength and is not forwarded', async () => {
    const params = await uploadParams('Game/chunked.bin', 'application/octet-stream');
    await tb.control('DELETE', '/requests');
    const res = await chunkedPut(params.url, 'application/octet-stream', 'chunked body');
    assert.equal(res.status, 411);
    assert.match(res.text, /<Code>MissingContentLength<\/Code>/);
    const { json: requests } = await tb.control('GET', '/requests');
    assert.equal(requests.length, 1);
    assert.equal(requests[0].target, 'store');
    assert.equal(requests[0].chunked, true);
    assert.equal(requests[0].contentLength, null);
    assert.equal(requests[0].outcome, 'refused-chunked');
    const { json: objects } = await tb.control('GET', `/objects?prefix=${buildId}/Game/chunked`);
    assert.deepEqual(objects, []);
  });

  test('/s3/params refuses an unknown build and a missing relative path', async () => {
    const unknown = await c.cloud('GET', `/s3/params?${paramsQuery('Game/a.bin', 'text/plain').replace(buildId, 'nope')}`);
    assert.equal(unknown.status, 404);
    const missing = await c.cloud('GET', `/s3/params?metadata%5BbuildId%5D=${buildId}&type=text%2Fplain`);
    assert.equal(missing.status, 400);
  });
});

describe('multipart upload', () => {
  async function createUpload(relativePath) {
    const res = await c.cloud('POST', '/s3/multipart', {
      filename: relativePath.split('/').pop(),
      metadata: { basePath: 'Game', buildId, name: relativePath.split('/').pop(), relativePath, type: 'application/octet-stream' },
      type: 'application/octet-stream',
    });
    assert.equal(res.status, 200, res.text);
    return res.json;
  }

  const partQuery = (upload) => `key=${encodeURIComponent(upload.key)}&buildId=${buildId}`;

  async function putPart(upload, partNumber, bytes) {
    const res = await c.cloud('GET', `/s3/multipart/${upload.uploadId}/${partNumber}?${partQuery(upload)}`);
    assert.equal(res.status, 200, res.text);
    const put = await fetch(res.json.url, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: bytes,
    });
    assert.equal(put.status, 200);
    return put.headers.get('etag').replace(/"/g, '');
  }

  const complete = (upload, parts) =>
    c.cloud('POST', `/s3/multipart/${upload.uploadId}/complete?${partQuery(upload)}`, { parts });

  test('two parts (5 MiB + 1 byte) complete into one object; the completion rules refuse bad part lists', async () => {
    const upload = await createUpload('Game/big.pak');
    assert.equal(upload.key, `${buildId}/Game/big.pak`);
    const first = Buffer.alloc(MIB5, 7);
    const last = Buffer.from('x');
    const etags = [await putPart(upload, 1, first), await putPart(upload, 2, last)];
    const good = [
      { ETag: `"${etags[0]}"`, PartNumber: 1 },
      { ETag: etags[1], PartNumber: 2 },
    ];

    const refusals = [
      { name: 'gap', parts: [good[0], { ...good[1], PartNumber: 3 }], code: 'InvalidPartOrder' },
      { name: 'descending', parts: [good[1], good[0]], code: 'InvalidPartOrder' },
      { name: 'wrong ETag', parts: [good[0], { ...good[1], ETag: '0123456789abcdef0123456789abcdef' }], code: 'InvalidPart' },
      { name: 'part never uploaded', parts: [...good, { ETag: etags[1], PartNumber: 3 }], code: 'InvalidPart' },
      { name: 'no parts', parts: [], code: 'MalformedRequest' },
    ];
    for (const { name, parts, code } of refusals) {
      const res = await complete(upload, parts);
      assert.equal(res.status, 400, name);
      assert.match(res.text, new RegExp(`<Code>${code}</Code>`), name);
    }

    const done = await complete(upload, good);
    assert.equal(done.status, 200, done.text);
    const again = await complete(upload, good);
    assert.equal(again.status, 404);
    assert.match(again.text, /NoSuchUpload/);

    const { json: objects } = await tb.control('GET', `/objects?prefix=${buildId}/Game/big`);
    assert.equal(objects.length, 1);
    assert.equal(objects[0].size, MIB5 + 1);
    assert.equal(objects[0].sha256, sha256(Buffer.concat([first, last])));
  });

  test('a part below 5 MiB that is not the last is EntityTooSmall', async () => {
    const upload = await createUpload('Game/small.pak');
    const parts = [
      { ETag: await putPart(upload, 1, Buffer.from('abc')), PartNumber: 1 },
      { ETag: await putPart(upload, 2, Buffer.from('def')), PartNumber: 2 },
    ];
    const res = await complete(upload, parts);
    assert.equal(res.status, 400);
    assert.match(res.text, /<Code>EntityTooSmall<\/Code>/);
    const single = await complete(upload, parts.slice(0, 1));
    assert.equal(single.status, 200, 'a small last part is allowed');
  });

  test('unknown uploads, builds and mismatched keys are refused', async () => {
    const upload = await createUpload('Game/other.pak');
    const cases = [
      { method: 'GET', path: `/s3/multipart/nosuchupload/1?${partQuery(upload)}`, status: 404 },
      { method: 'POST', path: `/s3/multipart/nosuchupload/complete?${partQuery(upload)}`, body: { parts: [] }, status: 404 },
      { method: 'GET', path: `/s3/multipart/${upload.uploadId}/0?${partQuery(upload)}`, status: 400 },
      { method: 'GET', path: `/s3/multipart/${upload.uploadId}/1?key=wrong&buildId=${buildId}`, status: 400 },
      {
        method: 'POST',
        path: '/s3/multipart',
        body: { metadata: { buildId: 'nope', relativePath: 'Game/a' }, type: 'text/plain' },
        status: 404,
      },
      { method: 'POST', path: '/s3/multipart', body: { filename: 'a' }, status: 400 },
    ];
    for (const { method, path, body, status } of cases) {
      assert.equal((await c.cloud(method, path, body)).status, status, `${method} ${path}`);
    }
  });
});

test('the request log masks the session token and tells chunked from sized bodies', async () => {
  await tb.control('DELETE', '/requests');
  const params = await uploadParams('Game/log.bin', 'application/octet-stream');
  await fetch(params.url, { method: 'PUT', headers: { 'Content-Type': 'application/octet-stream' }, body: 'abc' });
  const { json: requests } = await tb.control('GET', '/requests');
  assert.deepEqual(
    requests.map((r) => [r.target, r.method, r.status]),
    [
      ['platform', 'GET', 200],
      ['store', 'PUT', 200],
    ],
  );
  const [platform, store] = requests;
  assert.equal(platform.path, '/cloud-builds/s3/params');
  assert.equal(platform.query['metadata[relativePath]'], 'Game/log.bin');
  assert.equal(platform.headers.authorization, `Bearer ${c.token.slice(0, 8)}...`);
  assert.equal(store.contentLength, 3);
  assert.equal(store.bodyLength, 3);
  assert.equal(store.chunked, false);
  assert.equal(store.headers['content-type'], 'application/octet-stream');
});
