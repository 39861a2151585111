// Fault rules of the control endpoint, on the platform service and on the
// storage proxy.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import http from 'node:http';
import { after, afterEach, before, test } from 'node:test';

import { startTestbedProcess } from '../test-support/testbed-process.js';

let tb;
let c;
let buildId;
before(async () => {
  tb = await startTestbedProcess();
  c = await tb.client();
  buildId = (await c.api('POST', '/game-builds', { gameVersionId: 'game-1', basePath: 'Game', execPath: 'Game.exe' })).json
    .buildId;
});
afterEach(() => tb?.control('DELETE', '/faults'));
after(() => tb?.stop());

async function addFault(rule) {
  const res = await tb.control('POST', '/faults', rule);
  assert.equal(res.status, 201, JSON.stringify(res.json));
}

async function presignedPut(relativePath) {
  const query = new URLSearchParams({
    'metadata[buildId]': buildId,
    'metadata[relativePath]': relativePath,
    type: 'application/octet-stream',
  });
  return (await c.cloud('GET', `/s3/params?${query}`)).json.url;
}

const putBytes = (url, body) =>
  fetch(url, { method: 'PUT', headers: { 'Content-Type': 'application/octet-stream' }, body });

async function storedKeys(relativePath) {
  const { json } = await tb.control('GET', `/objects?prefix=${encodeURIComponent(`${buildId}/${relativePath}`)}`);
  return json.map((o) => o.key);
}

test('a status action answers instead of the handler, "times" times, for the matching method only', async () => {
  await addFault({
    target: 'platform',
    method: 'POST',
    path: '/korrin-server/game-builds$',
    times: 2,
    action: { status: 503, body: 'busy' },
  });
  const body = { gameVersionId: 'game-1', basePath: 'Game', execPath: 'Game.exe' };
  assert.equal((await c.api('GET', '/game-builds/game-1')).status, 200, 'other methods pass');
  for (let i = 0; i < 2; i++) {
    const res = await c.api('POST', '/game-builds', body);
    assert.deepEqual([res.status, res.text], [503, 'busy']);
  }
  assert.equal((await c.api('POST', '/game-builds', body)).status, 201);
});

test('a status action answers with the headers it names', async () => {
  await addFault({
    target: 'platform',
    path: '/korrin-server/game-builds/game-1$',
    times: 1,
    action: { status: 429, body: 'slow down', headers: { 'Retry-After': '7' } },
  });
  const res = await c.api('GET', '/game-builds/game-1');
  assert.deepEqual([res.status, res.text, res.headers.get('retry-after')], [429, 'slow down', '7']);
});

test('"after" lets the first matching requests through, then acts "times" times', async () => {
  await addFault({ target: 'platform', method: 'GET', path: '/game-builds/game-1$', after: 2, times: 1, action: { status: 404, body: 'gone' } });
  const statuses = [];
  for (let i = 0; i < 4; i++) statuses.push((await c.api('GET', '/game-builds/game-1')).status);
  assert.deepEqual(statuses, [200, 200, 404, 200]);
  const { json } = await tb.control('GET', '/faults');
  assert.deepEqual([json[0].after, json[0].passed, json[0].used], [2, 2, 1]);
});

test('a delay holds the request, then the handler answers', async () => {
  await addFault({ target: 'platform', path: '/game-builds/game-1$', times: 1, action: { delayMs: 800 } });
  const finished = [];
  const slow = c.api('GET', '/game-builds/game-1').then((res) => finished.push(['slow', res.status]));
  await new Promise((resolve) => setTimeout(resolve, 50));
  const fast = c.api('GET', '/game-builds/game-1').then((res) => finished.push(['fast', res.status]));
  await Promise.all([slow, fast]);
  assert.deepEqual(finished, [
    ['fast', 200],
    ['slow', 200],
  ]);
});

test('a delayed store upload is forwarded intact', async () => {
  const url = await presignedPut('Game/slow.bin');
  await addFault({ target: 'store', method: 'PUT', path: 'Game/slow\\.bin', times: 1, action: { delayMs: 200 } });
  const body = Buffer.alloc(1024 * 1024);
  for (let i = 0; i < body.length; i++) body[i] = i % 251;
  assert.equal((await putBytes(url, body)).status, 200);
  const { json: objects } = await tb.control('GET', `/objects?prefix=${encodeURIComponent(`${buildId}/Game/slow.bin`)}`);
  assert.deepEqual(
    objects.map((o) => [o.size, o.sha256]),
    [[body.length, createHash('sha256').update(body).digest('hex')]],
  );
});

test('before-response closes the connection unanswered and does not reach the handler or the store', async () => {
  const cases = [
    {
      target: 'platform',
      path: '/upload-done/',
      send: () => c.cloud('PUT', `/upload-done/${buildId}`),
      unchanged: async () => assert.equal((await tb.control('GET', `/builds/${buildId}`)).json.status, 'uploading'),
    },
    {
      target: 'store',
      path: 'Game/dropped\\.bin',
      send: async () => putBytes(await presignedPut('Game/dropped.bin'), 'abc'),
      unchanged: async () => assert.deepEqual(await storedKeys('Game/dropped.bin'), []),
    },
  ];
  for (const { target, path, send, unchanged } of cases) {
    await addFault({ target, path, times: 1, action: { drop: 'before-response' } });
    await assert.rejects(send(), TypeError, target);
    await unchanged();
    const { json: requests } = await tb.control('GET', '/requests');
    assert.equal(requests.at(-1).outcome, 'dropped-before-response', target);
  }
});

test('mid-body cuts a store upload after about half of its body; nothing is stored', async () => {
  const url = await presignedPut('Game/cut.bin');
  await addFault({ target: 'store', method: 'PUT', path: 'Game/cut\\.bin', times: 1, action: { drop: 'mid-body' } });
  await tb.control('DELETE', '/requests');
  const body = Buffer.alloc(1024 * 1024, 1);
  const outcome = await new Promise((resolve) => {
    const req = http.request(url, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length },
    });
    req.on('response', (res) => resolve(`answered ${res.statusCode}`));
    req.on('error', (err) => resolve(err.code));
    req.end(body);
  });
  assert.match(outcome, /^(ECONNRESET|EPIPE)$/);
  const { json: requests } = await tb.control('GET', '/requests');
  const [record] = requests;
  assert.equal(record.outcome, 'dropped-mid-body');
  assert.ok(record.bodyLength >= body.length / 2 && record.bodyLength < body.length, String(record.bodyLength));
  assert.deepEqual(await storedKeys('Game/cut.bin'), []);
  assert.equal((await putBytes(url, body)).status, 200, 'the rule was used up');
});

test('a store status answers without forwarding; DELETE /faults lifts unlimited rules', async () => {
  const url = await presignedPut('Game/status.bin');
  await addFault({ target: 'store', path: 'Game/status\\.bin', action: { status: 500, body: '<Error><Code>InternalError</Code></Error>' } });
  for (let i = 0; i < 2; i++) {
    const res = await putBytes(url, 'abc');
    assert.equal(res.status, 500);
    assert.match(await res.text(), /InternalError/);
  }
  assert.deepEqual(await storedKeys('Game/status.bin'), []);
  await tb.control('DELETE', '/faults');
  assert.equal((await putBytes(url, 'abc')).status, 200);
});

test('malformed rules are refused', async () => {
  const rules = [
    { target: 'platform', path: 'x', action: { drop: 'mid-body' } },
    { target: 'cdn', path: 'x', action: { status: 500 } },
    { target: 'store', path: '(', action: { status: 500 } },
    { target: 'store', path: 'x', action: {} },
    { target: 'store', path: 'x', times: 0, action: { status: 500 } },
    { target: 'store', path: 'x', action: { drop: 'later' } },
    { target: 'store', path: 'x', after: -1, action: { status: 500 } },
    { target: 'store', path: 'x', after: 1.5, action: { status: 500 } },
    { target: 'platform', path: 'x', action: { delayMs: 5, headers: { 'Retry-After': '1' } } },
    { target: 'platform', path: 'x', action: { status: 503, headers: { 'Retry-After': 1 } } },
    { target: 'platform', path: 'x', action: { status: 503, headers: ['Retry-After'] } },
  ];
  for (const rule of rules) {
    assert.equal((await tb.control('POST', '/faults', rule)).status, 400, JSON.stringify(rule));
  }
});
