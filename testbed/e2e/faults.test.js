// Faults of the network, the store and the platform, injected through the test bed: the upload
// either arrives whole and is reported done, or fails with exit code 1, a clear message, the
// build marked as the flow says, and never a success line over a missing or changed object.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import {
  addFault, assertStoredWhole, buildIdOf, control, objectsOf, runOrvak, settledBuild, startBed, uploadArgs, workspace,
} from './support.js';

const FAST = { ORVAK_TEST_TIME_SCALE: '0.001' };  // retry waits and deadlines of half a second to a few seconds
const SUCCESS = /Build uploaded successfully!|Your build is now available/;

describe('faults', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    ws.write('Game/Data/a.pak', 'a'.repeat(5000));
    ws.write('Game/Data/b.pak', 'b'.repeat(7000));
    ws.write('Single/game.exe', 'MZ single');
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });
  beforeEach(async () => {
    await control(bed, '/faults', { method: 'DELETE' });
  });

  async function expectWhole(buildId, root, names) {
    await assertStoredWhole(assert, bed, buildId, ws.work, names.map((name) => `${root}/${name}`));
    assert.equal((await settledBuild(bed, buildId)).status, 'ready');
  }

  test('storage answering 503 to some PUTs: retried, then whole', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: 'a\\.pak', times: 2, action: { status: 503, body: '<Error><Code>SlowDown</Code></Error>' } });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, /❌ Upload attempt 1 failed for Game\/Data\/a\.pak: upload failed with status 503: <Error><Code>SlowDown<\/Code><\/Error>\n/);
    assert.match(run.stdout, /✅ Upload succeeded on retry attempt 3 for Game\/Data\/a\.pak\n/);
    await expectWhole(buildIdOf(run.stdout), 'Game', ['game.exe', 'Data/a.pak', 'Data/b.pak']);
  });

  test('storage failing every attempt: the build is marked failed', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: 'b\\.pak', action: { status: 500, body: 'boom' } });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 1);
    assert.doesNotMatch(run.stdout, SUCCESS);
    assert.match(run.stderr, /Error: complete upload failed: failed to upload files: concurrent upload failed: failed to upload Game\/Data\/b\.pak after 4 retries: upload failed after 3 attempts for Game\/Data\/b\.pak: upload failed with status 500: boom\n$/);
    const buildId = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
    const build = await control(bed, `/builds/${buildId}`);
    assert.equal(build.status, 'failed');
    assert.equal((await objectsOf(bed, buildId))['Game/Data/b.pak'], undefined);
  });

  test('the presigned URL refused: once is retried, for good the build is marked failed', async () => {
    await addFault(bed, { target: 'platform', path: '/s3/params.*a\\.pak', times: 1, action: { status: 503, body: 'busy' } });
    let run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    await expectWhole(buildIdOf(run.stdout), 'Game', ['game.exe', 'Data/a.pak', 'Data/b.pak']);

    await addFault(bed, { target: 'platform', path: '/s3/params.*b\\.pak', action: { status: 500, body: 'no url' } });
    run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 1);
    assert.doesNotMatch(run.stdout, SUCCESS);
    assert.match(run.stderr, /Error: complete upload failed: failed to upload files: concurrent upload failed: failed to upload Game\/Data\/b\.pak after 4 retries: .*no url\n$/);
    const buildId = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
    assert.equal((await control(bed, `/builds/${buildId}`)).status, 'failed');
    assert.equal((await objectsOf(bed, buildId))['Game/Data/b.pak'], undefined);
  });

  test('a connection dropped in the middle of a body: retried, then whole', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: 'a\\.pak', times: 1, action: { drop: 'mid-body' } });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, /❌ Upload attempt 1 failed for Game\/Data\/a\.pak: failed to execute upload: Put "[^"]*X-Amz-Signature=\*\*\*[^"]*": /);
    await expectWhole(buildIdOf(run.stdout), 'Game', ['Data/a.pak']);
  });

  test('a single file\'s attempts share its deadline: a storage answer that stalls past it fails the file', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: 'Single', action: { delayMs: 4000 } });
    const run = await runOrvak(uploadArgs('Single'), { ws, bed, env: FAST });
    assert.equal(run.code, 1);
    assert.doesNotMatch(run.stdout, SUCCESS);
    assert.match(run.stderr, /Error: complete upload failed: failed to upload files: (upload timeout for Single\/game\.exe after 30 minutes|failed to upload Single\/game\.exe: upload timeout for Single\/game\.exe after 30 minutes)\n$/);
    const buildId = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
    assert.equal((await control(bed, `/builds/${buildId}`)).status, 'failed');
  });

  test('registration refused: the build is marked failed and nothing is sent', async () => {
    await addFault(bed, { target: 'platform', path: '/register-build-files', action: { status: 500, body: 'db down' } });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 1);
    assert.equal(run.stderr, 'Error: complete upload failed: failed to register build files: failed to register build files, status 500: db down\n');
    const buildId = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
    assert.equal((await control(bed, `/builds/${buildId}`)).status, 'failed');
    assert.deepEqual(await objectsOf(bed, buildId), {});
  });

  test('upload-done refused: every object is there, the build unmarked, no success line', async () => {
    await addFault(bed, { target: 'platform', path: '/upload-done/', action: { status: 503, body: 'later' } });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 1);
    assert.doesNotMatch(run.stdout, SUCCESS);
    const buildId = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
    assert.equal(run.stderr, `Error: complete upload failed: failed to mark upload as complete: failed to mark upload as complete, status 503: later; every file of build ${buildId} is stored, only the mark of the upload as done is missing\n`);
    assert.equal(Object.keys(await objectsOf(bed, buildId)).length, 3);
    assert.equal((await control(bed, `/builds/${buildId}`)).status, 'uploading');
  });

  test('upload-failed refused too: a warning, the transfer error, the build unmarked', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: 'Single', action: { status: 403, body: 'denied' } });
    await addFault(bed, { target: 'platform', path: '/upload-failed/', action: { status: 500, body: 'nope' } });
    const run = await runOrvak(uploadArgs('Single'), { ws, bed, env: FAST });
    assert.equal(run.code, 1);
    assert.match(run.stdout, /⚠️  Failed to mark upload as failed: mark upload failed failed with status 500: nope\n/);
    assert.match(run.stderr, /Error: complete upload failed: failed to upload files: failed to upload Single\/game\.exe: upload failed after 3 attempts for Single\/game\.exe: upload failed with status 403: denied\n$/);
  });

  test('the session exchange misbehaving', async () => {
    const cases = [
      { action: { status: 401, body: 'token revoked' }, error: 'authentication failed with status 401: token revoked' },
      { action: { status: 500, body: '' }, error: 'authentication failed with status 500: ' },
      { action: { status: 200, body: '' }, error: 'failed to parse authentication response: unexpected end of JSON input' },
      { action: { status: 200, body: '{"token":"x"}' }, error: 'authentication failed: no session token received' },
      { action: { drop: 'before-response' }, error: 'failed to make authentication request: Get "' },
    ];
    for (const c of cases) {
      await control(bed, '/faults', { method: 'DELETE' });
      await addFault(bed, { target: 'platform', path: '/authentication/cli', action: c.action });
      const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
      assert.equal(run.code, 1, c.error);
      assert.ok(run.stderr.startsWith(`Error: complete upload failed: failed to create build: upload request failed: authentication required: ${c.error}`), run.stderr);
    }
  });

  test('the builds API answering malformed or wrongly shaped JSON, or closing without an answer', async () => {
    const cases = [
      { method: 'POST', action: { status: 201, body: 'not json' }, error: /^Error: complete upload failed: failed to create build: failed to process upload response: failed to decode response: / },
      { method: 'POST', action: { status: 201, body: '{"build":{"buildId":"nested-0123456789"}}' }, error: /^Error: complete upload failed: invalid build ID received: invalid build ID: ''\n$/ },
      { method: 'POST', action: { drop: 'before-response' }, error: /^Error: complete upload failed: failed to create build: upload request failed: failed to make request: Post "http:\/\/127\.0\.0\.1:\d+\/api\/v3\/korrin-server\/game-builds": / },
    ];
    for (const c of cases) {
      await control(bed, '/faults', { method: 'DELETE' });
      await addFault(bed, { target: 'platform', method: c.method, path: '/korrin-server/game-builds$', action: c.action });
      const run = await runOrvak(uploadArgs('Game'), { ws, bed });
      assert.equal(run.code, 1);
      assert.match(run.stderr, c.error);
      assert.doesNotMatch(run.stdout, SUCCESS);
    }
    await control(bed, '/faults', { method: 'DELETE' });
    await addFault(bed, { target: 'platform', method: 'GET', path: '/korrin-server/game-builds/', action: { status: 200, body: '[1,2]' } });
    const list = await runOrvak(['builds', 'list', '--game-id', 'g'], { ws, bed });
    assert.equal(list.code, 1);
    assert.match(list.stderr, /^Error: failed to list builds: failed to process list response: failed to decode response: json: cannot unmarshal array into value of type ListResponse\n$/);
  });
});
