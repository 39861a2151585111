// The platform's calls on a flaky platform: each call is tried again after a connection failure,
// a time-out, 408, 429 or a 5xx (five tries in all), a build's creation only where the platform
// certainly did not act; an expired session is renewed once; and an interruption cuts a call
// that hangs instead of waiting for it.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { GAME_ID, addFault, assertStoredWhole, buildIdOf, control, runOrvak, settledBuild, startBed, uploadArgs, resetBed, workspace } from './support.js';

const FAST = { ORVAK_TEST_TIME_SCALE: '0.001' };  // waits between tries of a millisecond or so
// A multipart file of 100 MiB needs more than the 1.8 s that FAST leaves a file on a loaded
// machine: a hundredth of every limit (18 s a file), waits between tries of 10 to 80 ms.
const FAST_LARGE = { ORVAK_TEST_TIME_SCALE: '0.01' };
const SUCCESS = /Build uploaded successfully!/;
const BUILD = '3f2504e0-4f89-11d3-9a0c-0305e82c3301';

/** The platform requests the test bed recorded whose path matches. */
async function platformRequests(bed, pattern) {
  const all = await control(bed, '/requests');
  return all.filter((r) => r.target === 'platform' && pattern.test(r.rawQuery ? `${r.path}?${r.rawQuery}` : r.path));
}

describe('platform calls', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    ws.write('Game/Data/a.pak', 'a'.repeat(5000));
    ws.write('Game/Data/b.pak', 'b'.repeat(7000));
    ws.write('Big/game.exe', 'MZ big');
    ws.sparse('Big/Data/big.pak', 100 * 1024 * 1024 + 1);
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });
  beforeEach(async () => {
    await resetBed(bed);
    await control(bed, '/settings', { method: 'POST', body: JSON.stringify({ sessionLifetimeMs: 0 }) });
  });

  /** An uploaded build, for the commands that read or deploy one. */
  async function uploadedBuild() {
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    const id = buildIdOf(run.stdout);
    await settledBuild(bed, id);
    return id;
  }

  const readCommands = {
    list: () => ['builds', 'list', '--game-id', GAME_ID],
    get: (id) => ['builds', 'get', '--game-id', GAME_ID, '--build-id', id],
    status: (id) => ['builds', 'status', '--game-id', GAME_ID, '--build-id', id],
    assign: (id) => ['builds', 'assign', '--game-id', GAME_ID, '--build-id', id, '--env-id', 'env-7'],
  };

  // Each call, the fault rule that hits it, how it is shown in the warning line, what runs it
  // and the error it ends with when every try fails.
  const calls = [
    { name: 'session exchange', method: 'GET', path: '/authentication/cli$', shown: 'GET /api/v3/authentication/cli',
      error: /^Error: complete upload failed: failed to create build: upload request failed: authentication required: authentication failed with status 503: down\n$/ },
    { name: 'build creation', method: 'POST', path: '/korrin-server/game-builds$', shown: 'POST /api/v3/korrin-server/game-builds',
      error: /^Error: complete upload failed: failed to create build: failed to process upload response: API request failed with status 503: down\n$/ },
    { name: 'file registration', method: 'POST', path: '/register-build-files$', shown: 'POST /cloud-builds/register-build-files',
      error: /^Error: complete upload failed: failed to register build files: failed to register build files, status 503: down\n$/ },
    { name: 'upload-done', method: 'PUT', path: '/upload-done/', shown: 'PUT /cloud-builds/upload-done/',
      error: /^Error: complete upload failed: failed to mark upload as complete: failed to mark upload as complete, status 503: down; every file of build \S+ is stored, only the mark of the upload as done is missing\n$/ },
    { name: 'list', command: 'list', method: 'GET', path: `/game-builds/${GAME_ID}(\\?|$)`, shown: `GET /api/v3/korrin-server/game-builds/${GAME_ID}`,
      error: /^Error: failed to list builds: failed to process list response: API request failed with status 503: down\n$/ },
    { name: 'get', command: 'get', method: 'GET', path: `/game-builds/${GAME_ID}/`, shown: `GET /api/v3/korrin-server/game-builds/${GAME_ID}/`,
      error: /^Error: failed to get build: failed to process get response: API request failed with status 503: down\n$/ },
    { name: 'status', command: 'status', method: 'GET', path: `/game-builds/${GAME_ID}/`, shown: `GET /api/v3/korrin-server/game-builds/${GAME_ID}/`,
      error: /^Error: failed to get build status: failed to process get response: API request failed with status 503: down\n$/ },
    { name: 'assign', command: 'assign', method: 'POST', path: '/deploy-build-to-env$', shown: 'POST /api/v3/korrin-server/game-builds/deploy-build-to-env',
      error: /^Error: failed to assign build: failed to assign build: API request failed with status 503: down\n$/ },
  ];

  async function runCall(call, id) {
    const args = call.command ? readCommands[call.command](id) : uploadArgs('Game');
    return runOrvak(args, { ws, bed, env: FAST });
  }

  test('one failure of any call is tried again: the run succeeds with one warning line', async () => {
    const id = await uploadedBuild();
    // A status, a dropped connection and a 429 with Retry-After, in turn.
    const failures = [
      { status: 503, body: 'down' },
      { drop: 'before-response' },
      { status: 429, body: 'slow down', headers: { 'Retry-After': '1' } },
    ];
    for (const [i, call] of calls.entries()) {
      await resetBed(bed);
      // A build's creation is tried again only where the platform certainly did not act.
      const action = call.name === 'build creation' ? failures[i % 2 === 0 ? 0 : 2] : failures[i % 3];
      await addFault(bed, { target: 'platform', method: call.method, path: call.path, times: 1, action });
      const run = await runCall(call, id);
      assert.equal(run.code, 0, `${call.name}: ${run.stderr}`);
      assert.equal(run.stderr, '', call.name);
      const warnings = run.stdout.split('\n').filter((line) => line.startsWith('⚠️'));
      // A connection dropped while it was kept alive from an earlier exchange is sent again
      // by the transport itself, without a warning; any other failure gets one.
      const expected = action.drop && warnings.length === 0 ? 0 : 1;
      assert.equal(warnings.length, expected, `${call.name}: ${run.stdout}`);
      if (expected) {
        assert.ok(warnings[0].startsWith(`⚠️  ${call.shown}`) && warnings[0].endsWith(' answered after 2 tries'), warnings[0]);
      }
      // The failed try, then an answered one.
      const tries = (await platformRequests(bed, new RegExp(call.path))).filter((r) => r.method === call.method);
      assert.equal(tries.filter((r) => r.outcome !== 'answered').length, 1, call.name);
      assert.equal(tries.at(-1).outcome, 'answered', call.name);
    }
  });

  test('five failures of a call: the run fails with that call\'s error after five tries', async () => {
    const id = await uploadedBuild();
    for (const call of calls) {
      await resetBed(bed);
      await addFault(bed, { target: 'platform', method: call.method, path: call.path, times: 5, action: { status: 503, body: 'down' } });
      const run = await runCall(call, id);
      assert.equal(run.code, 1, call.name);
      assert.match(run.stderr, call.error, call.name);
      assert.doesNotMatch(run.stdout, SUCCESS);
      assert.match(run.stdout, new RegExp(`⚠️  ${call.shown.replace(/[/?]/g, '\\$&')}\\S* failed after 5 tries: status 503\n`), call.name);
      assert.equal((await platformRequests(bed, new RegExp(call.path))).filter((r) => r.method === call.method).length, 5, call.name);
    }
  });

  test('the multipart calls: one failure each is tried again and the file arrives whole', async () => {
    for (const path of ['/s3/multipart$', '/s3/multipart/[^/]+/\\d+\\?', '/s3/multipart/[^/]+/complete']) {
      await addFault(bed, { target: 'platform', path, times: 1, action: { status: 502, body: 'gateway' } });
    }
    await addFault(bed, { target: 'platform', path: '/s3/params', times: 1, action: { status: 408, body: 'late' } });
    const run = await runOrvak(uploadArgs('Big'), { ws, bed, env: FAST_LARGE });
    assert.equal(run.code, 0, run.stderr);
    for (const shown of ['POST /cloud-builds/s3/multipart answered', 'GET /cloud-builds/s3/params answered']) {
      assert.ok(run.stdout.includes(`⚠️  ${shown} after 2 tries\n`), `${shown}\n${run.stdout}`);
    }
    assert.match(run.stdout, /⚠️  GET \/cloud-builds\/s3\/multipart\/[^/]+\/\d+ answered after 2 tries\n/);
    assert.match(run.stdout, /⚠️  POST \/cloud-builds\/s3\/multipart\/[^/]+\/complete answered after 2 tries\n/);
    await assertStoredWhole(assert, bed, buildIdOf(run.stdout), ws.work, ['Big/game.exe', 'Big/Data/big.pak']);
  });

  test('a build\'s creation that may have acted is not sent again, and the error says so', async () => {
    for (const action of [{ status: 500, body: 'oops' }, { status: 504, body: 'late' }, { drop: 'before-response' }]) {
      await resetBed(bed);
      await addFault(bed, { target: 'platform', method: 'POST', path: '/korrin-server/game-builds$', times: 1, action });
      const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
      assert.equal(run.code, 1, JSON.stringify(action));
      assert.match(run.stderr, /^Error: complete upload failed: failed to create build: .*; the platform may have created the build anyway: look at the game's builds \(orvak builds list\) before uploading again\n$/);
      assert.equal((await platformRequests(bed, /\/korrin-server\/game-builds$/)).length, 1);
      assert.equal((await platformRequests(bed, /register-build-files/)).length, 0);
    }
  });

  test('sessions that expire during an upload of many files and a multipart file are renewed', async () => {
    for (let i = 0; i < 60; i++) ws.write(`Big/Data/f${String(i).padStart(2, '0')}.bin`, `file ${i} `.repeat(200));
    await control(bed, '/settings', { method: 'POST', body: JSON.stringify({ sessionLifetimeMs: 1500 }) });
    // Each storage request takes a while, so the upload outlives several sessions.
    await addFault(bed, { target: 'store', method: 'PUT', path: '.', action: { delayMs: 250 } });
    const run = await runOrvak(uploadArgs('Big'), { ws, bed });
    assert.equal(run.code, 0, run.stderr);
    assert.equal(run.stderr, '');
    const exchanges = await platformRequests(bed, /\/authentication\/cli$/);
    const refused = (await control(bed, '/requests')).filter((r) => r.target === 'platform' && r.status === 401);
    assert.ok(refused.length > 0, 'some request met an expired session');
    // The upload's two clients exchange once each at the start; then at most one renewal per
    // refusal, and fewer where workers meeting the same expiry share one.
    const renewals = exchanges.length - 2;
    assert.ok(renewals >= 1 && renewals <= refused.length, `${exchanges.length} exchanges, ${refused.length} refusals`);
    const rels = ['Big/game.exe', 'Big/Data/big.pak', ...Array.from({ length: 60 }, (_, i) => `Big/Data/f${String(i).padStart(2, '0')}.bin`)];
    await assertStoredWhole(assert, bed, buildIdOf(run.stdout), ws.work, rels, { exactly: true });
  });

  test('a second 401 in a row is final', async () => {
    await addFault(bed, { target: 'platform', method: 'POST', path: '/register-build-files$', times: 2, action: { status: 401, body: 'expired' } });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 1);
    assert.equal(run.stderr, 'Error: complete upload failed: failed to register build files: failed to register build files, status 401: expired\n');
    // The two clients' first exchanges and one renewal; the registration sent twice.
    assert.equal((await platformRequests(bed, /\/authentication\/cli$/)).length, 3);
    assert.equal((await platformRequests(bed, /register-build-files/)).length, 2);
  });

  /** Runs orvak and sends `signal` once standard output shows `mark`; resolves with the run and how long it took after the signal. */
  async function interrupted(args, mark, signal) {
    let sentAt = 0;
    const run = await runOrvak(args, {
      ws,
      bed,
      onChild(child) {
        let out = '';
        child.stdout.on('data', (chunk) => {
          out += chunk;
          if (!sentAt && mark.test(out)) {
            sentAt = Date.now();
            setTimeout(() => child.kill(signal), 300);
          }
        });
      },
    });
    return { run, afterSignal: Date.now() - sentAt - 300 };
  }

  test('an interruption cuts a hanging build creation at once: nothing is registered', async () => {
    await addFault(bed, { target: 'platform', method: 'POST', path: '/korrin-server/game-builds$', times: 1, action: { delayMs: 20_000 } });
    const { run, afterSignal } = await interrupted(uploadArgs('Game'), /Creating build metadata/, 'SIGINT');
    assert.equal(run.code, 130, run.stderr);
    assert.ok(afterSignal < 3000, `ended ${afterSignal} ms after the signal`);
    assert.match(run.stderr, /^⚠️  Upload interrupted\n$/);
    assert.equal((await platformRequests(bed, /register-build-files/)).length, 0);
  });

  test('an interruption cuts a hanging registration at once; the build is marked failed', async () => {
    await addFault(bed, { target: 'platform', method: 'POST', path: '/register-build-files$', times: 1, action: { delayMs: 20_000 } });
    const { run, afterSignal } = await interrupted(uploadArgs('Game'), /Registering build files/, 'SIGTERM');
    assert.equal(run.code, 143, run.stderr);
    assert.ok(afterSignal < 3000, `ended ${afterSignal} ms after the signal`);
    const id = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
    assert.equal((await control(bed, `/builds/${id}`)).status, 'failed');
    assert.equal((await platformRequests(bed, /\/s3\//)).length, 0);
  });

  test('builds list, get, status and assign end promptly on Ctrl+C while their call hangs', async () => {
    for (const [name, args] of Object.entries(readCommands)) {
      await control(bed, '/faults', { method: 'DELETE' });
      await addFault(bed, { target: 'platform', path: '/korrin-server/', times: 1, action: { delayMs: 20_000 } });
      // The exchange comes first and is answered; the command's own call hangs.
      const { run, afterSignal } = await interrupted(args(BUILD), /./, 'SIGINT');
      assert.equal(run.code, 130, `${name}: ${run.stderr}`);
      assert.ok(afterSignal < 3000, `${name} ended ${afterSignal} ms after the signal`);
      assert.match(run.stderr, /^⚠️  .* interrupted\n$/, name);
    }
  });

  test('--poll-timeout also bounds the request in flight', async () => {
    const id = await uploadedBuild();
    await addFault(bed, { target: 'platform', method: 'GET', path: `/game-builds/${GAME_ID}/`, action: { delayMs: 20_000 } });
    const started = Date.now();
    const run = await runOrvak([...readCommands.status(id), '--poll', '--interval', '1', '--poll-timeout', '3s'], { ws, bed });
    const took = Date.now() - started;
    assert.equal(run.code, 1);
    assert.ok(took < 8000, `ended after ${took} ms`);  // the limit and the last ask's grace of 2 s
    assert.match(run.stderr, new RegExp(`^Error: could not get the status of build ${id} within 3s: `));
  });
});
