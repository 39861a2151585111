// Build lifecycle: registration, upload-done and the store check that makes a
// build "ready" or "failed"; upload-failed.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startTestbedProcess } from '../test-support/testbed-process.js';

// Known CRC-64/NVME values of the contents used below.
const CRC = { '123456789': 'rosUhgp5mIg=', abc: 'BeXKuz/B+us=' };

let tb;
let c;
before(async () => {
  tb = await startTestbedProcess(['--processing-delay-ms', '50']);
  c = await tb.client();
});
after(() => tb?.stop());

async function createBuild() {
  const res = await c.api('POST', '/game-builds', { gameVersionId: 'game-1', basePath: 'Game', execPath: 'Game.exe' });
  assert.equal(res.status, 201);
  return res.json.buildId;
}

async function put(buildId, relativePath, content) {
  const query = new URLSearchParams({
    'metadata[buildId]': buildId,
    'metadata[relativePath]': relativePath,
    type: 'application/octet-stream',
  });
  const params = await c.cloud('GET', `/s3/params?${query}`);
  const res = await fetch(params.json.url, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/octet-stream' },
    body: content,
  });
  assert.equal(res.status, 200);
}

describe('a build leaves "pending" as "ready" or "failed" after the store check', () => {
  const cases = [
    {
      name: 'every registered file stored with its size and checksum',
      files: [
        { path: 'Game/a.bin', size: 9, crc64nvme: CRC['123456789'] },
        { path: 'Game/Data/b.txt', size: 3, crc64nvme: CRC.abc },
      ],
      uploads: { 'Game/a.bin': '123456789', 'Game/Data/b.txt': 'abc' },
      status: 'ready',
    },
    {
      name: 'a file registered without a checksum is checked by size',
      files: [{ path: 'Game/a.bin', size: 3 }],
      uploads: { 'Game/a.bin': 'xyz' },
      status: 'ready',
    },
    { name: 'no files registered', files: null, uploads: {}, status: 'ready' },
    {
      name: 'a registered file never uploaded',
      files: [
        { path: 'Game/a.bin', size: 3, crc64nvme: CRC.abc },
        { path: 'Game/b.bin', size: 3, crc64nvme: CRC.abc },
      ],
      uploads: { 'Game/a.bin': 'abc' },
      status: 'failed',
      reason: /^missing object Game\/b\.bin$/,
    },
    {
      name: 'a size other than the registered one',
      files: [{ path: 'Game/a.bin', size: 10, crc64nvme: CRC['123456789'] }],
      uploads: { 'Game/a.bin': '123456789' },
      status: 'failed',
      reason: /^size mismatch for Game\/a\.bin/,
    },
    {
      name: 'content whose checksum differs from the registered one',
      files: [{ path: 'Game/a.bin', size: 3, crc64nvme: CRC.abc }],
      uploads: { 'Game/a.bin': 'abd' },
      status: 'failed',
      reason: /^checksum mismatch for Game\/a\.bin/,
    },
  ];
  for (const { name, files, uploads, status, reason } of cases) {
    test(`${name} -> ${status}`, async () => {
      const buildId = await createBuild();
      if (files) {
        const reg = await c.cloud('POST', '/register-build-files', { buildId, files });
        assert.equal(reg.status, 200, reg.text);
      }
      for (const [path, content] of Object.entries(uploads)) await put(buildId, path, content);
      const done = await c.cloud('PUT', `/upload-done/${buildId}`);
      assert.equal(done.status, 200);

      const state = await tb.settledBuild(buildId);
      assert.deepEqual(state.history.map((h) => h.status), ['uploading', 'pending', status]);
      const build = (await c.api('GET', `/game-builds/game-1/${buildId}`)).json;
      assert.equal(build.status, status);
      if (reason) assert.match(build.reason, reason);
      else assert.equal('reason' in build, false);
    });
  }
});

test('upload-failed marks the build failed with reason "upload failed"', async () => {
  const buildId = await createBuild();
  const res = await c.cloud('PUT', `/upload-failed/${buildId}`);
  assert.equal(res.status, 200);
  const build = (await c.api('GET', `/game-builds/game-1/${buildId}`)).json;
  assert.equal(build.status, 'failed');
  assert.equal(build.reason, 'upload failed');
});

test('a build stays "pending" for the processing delay set at run time', async () => {
  await tb.control('POST', '/settings', { processingDelayMs: 60_000 });
  try {
    const buildId = await createBuild();
    await c.cloud('PUT', `/upload-done/${buildId}`);
    const build = (await c.api('GET', `/game-builds/game-1/${buildId}`)).json;
    assert.equal(build.status, 'pending');
  } finally {
    await tb.control('POST', '/settings', { processingDelayMs: 50 });
  }
});

test('a session older than the lifetime set at run time is answered 401; a new one works', async () => {
  await tb.control('POST', '/settings', { sessionLifetimeMs: 300 });
  try {
    const fresh = await tb.client();
    assert.equal((await fresh.api('GET', '/game-builds/game-1')).status, 200);
    await new Promise((r) => setTimeout(r, 400));
    const expired = await fresh.api('GET', '/game-builds/game-1');
    assert.deepEqual([expired.status, expired.text], [401, 'unauthorized: a valid session token is required']);
    assert.equal((await (await tb.client()).api('GET', '/game-builds/game-1')).status, 200);
    assert.equal((await tb.control('POST', '/settings', { sessionLifetimeMs: -1 })).status, 400);
  } finally {
    await tb.control('POST', '/settings', { sessionLifetimeMs: 0 });
  }
});

test('registration and the marks refuse unknown builds and malformed bodies', async () => {
  const buildId = await createBuild();
  const cases = [
    { method: 'PUT', path: '/upload-done/no-such-build', status: 404 },
    { method: 'PUT', path: '/upload-failed/no-such-build', status: 404 },
    { method: 'POST', path: '/register-build-files', body: { buildId: 'no-such-build', files: [] }, status: 404 },
    { method: 'POST', path: '/register-build-files', body: { buildId, files: {} }, status: 400 },
    { method: 'POST', path: '/register-build-files', body: { buildId, files: [{ path: 'Game/a', size: -1 }] }, status: 400 },
    { method: 'POST', path: '/register-build-files', body: { buildId, files: [{ path: 'Game/a', size: '3' }] }, status: 400 },
    {
      method: 'POST',
      path: '/register-build-files',
      body: { buildId, files: [{ path: 'Game/a', size: 3, crc64nvme: 'not-base64' }] },
      status: 400,
    },
    { method: 'POST', path: '/register-build-files', body: { files: [] }, status: 400 },
    { method: 'POST', path: '/register-build-files', body: '{"buildId":', status: 400 },
    { method: 'POST', path: '/register-build-files', body: { buildId, files: [] }, status: 200 },
  ];
  for (const { method, path, body, status } of cases) {
    const res = await c.cloud(method, path, body);
    assert.equal(res.status, status, `${method} ${path} ${JSON.stringify(body)}: ${res.text}`);
  }
});
