// Session exchange and the builds API of the platform service.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { startTestbedProcess } from '../test-support/testbed-process.js';

const GAME = '0f8fad5b-d9cb-469f-a165-70867728950e';
const OTHER_GAME = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

let tb;
let c;
before(async () => {
  tb = await startTestbedProcess();
  c = await tb.client();
});
after(() => tb?.stop());

describe('session exchange', () => {
  const cases = [
    { name: 'the configured access token', auth: () => `Bearer ${tb.accessToken}`, status: 200 },
    { name: 'another token', auth: () => 'Bearer not-the-token', status: 401 },
    { name: 'the token without the Bearer scheme', auth: () => tb.accessToken, status: 401 },
    { name: 'no Authorization header', auth: () => undefined, status: 401 },
  ];
  for (const { name, auth, status } of cases) {
    test(`${name} -> ${status}`, async () => {
      const value = auth();
      const res = await fetch(`${tb.apiBaseUrl}/authentication/cli`, {
        headers: value === undefined ? {} : { Authorization: value },
      });
      assert.equal(res.status, status);
      if (status === 200) {
        const { sessionToken } = await res.json();
        assert.match(sessionToken, /^\S{16,}$/);
        assert.notEqual(sessionToken, tb.accessToken);
      } else {
        assert.ok((await res.text()).length > 0, 'a 401 carries a short text');
      }
    });
  }

  test('each exchange issues a new session token', async () => {
    assert.notEqual(await tb.session(), await tb.session());
  });
});

describe('builds API and cloud-builds want an issued session token', () => {
  const targets = [
    () => `${tb.apiBaseUrl}/korrin-server/game-builds/${GAME}`,
    () => `${tb.cloudBuildsUrl}/s3/params?metadata%5BbuildId%5D=x&metadata%5BrelativePath%5D=G%2Fa`,
  ];
  const auths = [
    { name: 'missing bearer', value: undefined },
    { name: 'the access token itself', value: () => `Bearer ${tb.accessToken}` },
    { name: 'an unknown session token', value: () => 'Bearer sess_0000000000000000' },
  ];
  for (const { name, value } of auths) {
    test(`${name} -> 401`, async () => {
      for (const target of targets) {
        const res = await fetch(target(), { headers: value ? { Authorization: value() } : {} });
        assert.equal(res.status, 401, target());
      }
    });
  }
});

describe('builds API', () => {
  const created = [];
  before(async () => {
    const requests = [
      { gameVersionId: GAME, basePath: 'Game', execPath: 'Game.exe', gameVersion: '1.0.0' },
      { gameVersionId: GAME, basePath: 'Game', execPath: 'Game.exe', gameVersion: '1.2.0', sdkVersion: '4.1' },
      { gameVersionId: GAME, basePath: 'Game', execPath: 'bin/Game.exe', gameVersion: '1.1.0', changesDescription: 'fixes' },
      { gameVersionId: OTHER_GAME, basePath: 'Other', execPath: 'Other.exe' },
    ];
    for (const request of requests) {
      const res = await c.api('POST', '/game-builds', request);
      assert.equal(res.status, 201, res.text);
      assert.match(res.json.buildId, UUID);
      created.push({ id: res.json.buildId, ...request });
    }
  });

  test('create refuses a body that is not a JSON object', async () => {
    for (const body of ['[]', '"text"', '42', 'null', '{not json', '', '{"basePath":"Game"}', '{"gameVersionId":7}']) {
      const res = await c.api('POST', '/game-builds', body);
      assert.equal(res.status, 400, `body ${JSON.stringify(body)}: ${res.text}`);
    }
  });

  test('get returns the build record with the keys of a Build', async () => {
    const [first, second] = created;
    const res = await c.api('GET', `/game-builds/${GAME}/${second.id}`);
    assert.equal(res.status, 200);
    const { createdAt, updatedAt, ...rest } = res.json;
    assert.deepEqual(rest, {
      id: second.id,
      gameVersionId: GAME,
      buildVersion: '1.2.0',
      basePath: 'Game',
      execPath: 'Game.exe',
      gameVersion: '1.2.0',
      sdkVersion: '4.1',
      status: 'uploading',
    });
    assert.ok(Number.isInteger(createdAt) && Number.isInteger(updatedAt));
    assert.ok(Math.abs(createdAt - Date.now()) < 60_000, 'milliseconds since 1970');

    for (const path of [`/game-builds/${OTHER_GAME}/${first.id}`, `/game-builds/${GAME}/no-such-build`]) {
      assert.equal((await c.api('GET', path)).status, 404, path);
    }
  });

  test('list returns the game builds, sorted as asked', async () => {
    const ids = (list) => list.map((b) => b.id);
    const ofGame = created.filter((b) => b.gameVersionId === GAME);
    const cases = [
      { query: '', expected: ids(ofGame).reverse() },
      { query: '?sortBy=createdAt&sortOrder=asc', expected: ids(ofGame) },
      { query: '?sortBy=gameVersion&sortOrder=asc', expected: [ofGame[0].id, ofGame[2].id, ofGame[1].id] },
      { query: '?sortBy=gameVersion&sortOrder=desc', expected: [ofGame[1].id, ofGame[2].id, ofGame[0].id] },
    ];
    for (const { query, expected } of cases) {
      const res = await c.api('GET', `/game-builds/${GAME}${query}`);
      assert.equal(res.status, 200, query);
      assert.deepEqual(ids(res.json.data), expected, query);
      assert.equal(res.json.total, 3);
    }
    const empty = await c.api('GET', '/game-builds/no-such-game');
    assert.deepEqual(empty.json, { data: [], total: 0 });
    for (const query of ['?sortBy=createdAt&sortOrder=up', '?sortBy=nonsense']) {
      assert.equal((await c.api('GET', `/game-builds/${GAME}${query}`)).status, 400, query);
    }
  });

  test('assign records the environment on the build', async () => {
    const build = created[0];
    const cases = [
      { body: { gameVersionId: GAME, buildId: build.id, envId: 'env-1' }, status: 204 },
      { body: { gameVersionId: GAME, buildId: 'no-such-build', envId: 'env-1' }, status: 404 },
      { body: { gameVersionId: OTHER_GAME, buildId: build.id, envId: 'env-1' }, status: 404 },
      { body: { gameVersionId: GAME, buildId: build.id }, status: 400 },
      { body: '[1]', status: 400 },
    ];
    for (const { body, status } of cases) {
      const res = await c.api('POST', '/game-builds/deploy-build-to-env', body);
      assert.equal(res.status, status, JSON.stringify(body));
    }
    const state = await tb.control('GET', `/builds/${build.id}`);
    assert.deepEqual(state.json.assignments.map((a) => a.envId), ['env-1']);
  });
});

test('SIGTERM stops the test bed with exit code 0 and removes its store directory', async () => {
  const { json: info } = await tb.control('GET', '/info');
  assert.ok(existsSync(info.storeDirectory));
  assert.deepEqual(await tb.stop(), { code: 0, signal: null });
  assert.equal(existsSync(info.storeDirectory), false);
});
