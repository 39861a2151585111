// An upload that stopped half way (SIGTERM, SIGKILL, or a platform failure that outlasts the
// retries) is continued by `--resume`: no new build, nothing registered again, nothing stored
// before sent again, every object byte-identical, the build ready and no multipart upload left
// open. A file changed between the runs is refused; an upload ID the platform no longer knows
// starts that file's multipart upload anew.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { addFault, assertStoredWhole, control, runOrvak, settledBuild, startBed, uploadArgs, resetBed, workspace } from './support.js';

const FAST = { ORVAK_TEST_TIME_SCALE: '0.01' };
const SMALL_FILES = 120;
const BIG = ['Game/Data/big1.pak', 'Game/Data/big2.pak'];
const BIG_SIZE = 100 * 1024 * 1024 + 4097;  // 21 parts
const FILES = ['Game/game.exe', ...BIG];
for (let i = 0; i < SMALL_FILES; i++) FILES.push(`Game/Data/f${String(i).padStart(3, '0')}.bin`);

describe('resume', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
  });
  after(async () => {
    await bed.close();
    ws?.remove();
  });
  beforeEach(async () => {
    ws?.remove();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    for (const rel of FILES.slice(3)) ws.write(rel, `${rel} `.repeat(200));
    for (const rel of BIG) ws.sparse(rel, BIG_SIZE);
    await resetBed(bed);
  });

  // The storage PUTs that the store accepted, each as "path" or "path#uploadId#part".
  async function storedPuts() {
    const requests = await control(bed, '/requests');
    return requests
      .filter((r) => r.target === 'store' && r.method === 'PUT' && r.status >= 200 && r.status < 300)
      .map((r) => {
        const rel = r.path.split('/').slice(3).join('/');
        return r.query.partNumber ? `${rel}#${r.query.uploadId}#${r.query.partNumber}` : rel;
      });
  }

  // What the build's journal recorded as stored, in the same form.
  function journalled(buildId) {
    const text = readFileSync(join(ws.home, '.orvak-upload-state', `${buildId}.upload-journal`), 'utf8');
    const out = new Set();
    for (const line of text.split('\n').filter(Boolean)) {
      const entry = JSON.parse(line);
      if (entry.stored && !BIG.includes(entry.stored)) out.add(entry.stored);
      if (entry.part) out.add(`${entry.part}#${entry.uploadId}#${entry.n}`);
    }
    return out;
  }

  // The build's state files left in the state directory.
  function stateOf(buildId) {
    return readdirSync(join(ws.home, '.orvak-upload-state')).filter((name) => name.startsWith(buildId));
  }

  // The files the build's journal records as stored.
  function storedFiles(buildId) {
    const text = readFileSync(join(ws.home, '.orvak-upload-state', `${buildId}.upload-journal`), 'utf8');
    return new Set(text.split('\n').filter(Boolean).map((l) => JSON.parse(l).stored).filter(Boolean));
  }

  /** The first run, stopped with `signal` once each big file has some parts stored. */
  async function stoppedRun(signal) {
    // Slow storage, so the run is still in the middle when the signal comes.
    await addFault(bed, { target: 'store', method: 'PUT', path: 'big', action: { delayMs: 400 } });
    await addFault(bed, { target: 'store', method: 'PUT', path: '.', action: { delayMs: 150 } });
    let timer;
    const run = await runOrvak(uploadArgs('Game'), {
      ws,
      bed,
      env: FAST,
      onChild(child) {
        timer = setInterval(async () => {
          const puts = await storedPuts();
          const parts = BIG.map((rel) => puts.filter((p) => p.startsWith(`${rel}#`)).length);
          if (parts.every((n) => n >= 6)) {
            clearInterval(timer);
            child.kill(signal);
          }
        }, 100);
      },
    });
    clearInterval(timer);
    await new Promise((r) => setTimeout(r, 300));  // the store's last answers are recorded
    const buildId = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
    assert.deepEqual(stateOf(buildId).sort(), [`${buildId}.build.upload-state.json`, `${buildId}.upload-journal`]);
    return { run, buildId };
  }

  /** The second run with --resume; checks what it sent against what the first run stored. */
  async function resumedRun(buildId, { before, strict }) {
    const recorded = journalled(buildId);
    const stored = storedFiles(buildId).size;
    await resetBed(bed);
    const run = await runOrvak(uploadArgs('Game', ['--resume']), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    const again = await storedPuts();
    const requests = await control(bed, '/requests');
    assert.equal(requests.filter((r) => /\/game-builds$/.test(r.path)).length, 0, 'a build was created');
    assert.equal(requests.filter((r) => /register-build-files/.test(r.path)).length, 0, 'files were registered');
    // Nothing the journal holds is sent again; with SIGTERM nothing the store had accepted either.
    for (const put of again) {
      assert.ok(!recorded.has(put), `${put} was recorded as stored and sent again`);
      if (strict) assert.ok(!before.includes(put), `${put} was stored before and sent again`);
    }
    const resent = again.filter((p) => before.includes(p));
    assert.ok(resent.length <= 32 + 2 * 5, `${resent.length} sent again: more than were in flight`);

    assert.match(run.stdout, new RegExp(`Continuing build ${buildId}: ${stored} of ${FILES.length} files already stored`));
    assert.match(run.stdout, new RegExp(`Files uploaded: ${FILES.length - stored}\n`));
    assert.match(run.stdout, new RegExp(`Already stored: ${stored} files`));
    await assertStoredWhole(assert, bed, buildId, ws.work, FILES, { exactly: true });
    const build = await settledBuild(bed, buildId);
    assert.equal(build.status, 'ready', build.reason);
    const full = await control(bed, `/builds/${buildId}`);
    assert.deepEqual(full.uploads.filter((u) => u.state !== 'completed').map((u) => u.key), [], 'multipart uploads left open');
    // A completed upload removes its own state.
    assert.deepEqual(stateOf(buildId), []);
    return run;
  }

  for (const [signal, code] of [['SIGTERM', 143], ['SIGKILL', null]]) {
    test(`${signal} half way, then --resume sends only what is missing`, async () => {
      const { run, buildId } = await stoppedRun(signal);
      if (code !== null) {
        assert.equal(run.code, code, run.stderr);
        const line = run.stderr.match(/⚠️ {2}Upload interrupted: (\d+) of (\d+) files stored; continue with: (orvak builds upload .*)\n$/);
        assert.ok(line, run.stderr);
        assert.equal(Number(line[2]), FILES.length);
        assert.ok(Number(line[1]) < FILES.length, line[0]);
        assert.match(line[3], / --local-directory Game .*--resume$/);
      } else {
        assert.equal(run.signal, 'SIGKILL');
      }
      // Interrupted, not failed: the build is still uploading.
      assert.equal((await control(bed, `/builds/${buildId}`)).status, 'uploading');
      const before = await storedPuts();
      await resumedRun(buildId, { before, strict: code !== null });
    });
  }

  test('a platform failure that outlasts the retries: the build is marked failed, --resume completes it', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: 'f050\\.bin', action: { status: 503, body: 'down' } });
    const first = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(first.code, 1);
    assert.match(first.stderr, /Error: complete upload failed: failed to upload files: concurrent upload failed: failed to upload Game\/Data\/f050\.bin after 4 retries: .*down\n$/);
    assert.match(first.stdout, /⚠️ {2}\d+ of 123 files stored; continue with: orvak builds upload .* --resume\n$/);
    const buildId = first.stdout.match(/Build created successfully with ID: (\S+)/)[1];
    assert.equal((await control(bed, `/builds/${buildId}`)).status, 'failed');
    assert.deepEqual(stateOf(buildId).sort(), [`${buildId}.build.upload-state.json`, `${buildId}.upload-journal`]);
    const before = await storedPuts();
    await resumedRun(buildId, { before, strict: true });
  });

  test('a file changed between the runs is refused and nothing is sent', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: 'f050\\.bin', action: { status: 503, body: 'down' } });
    const first = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(first.code, 1);
    const buildId = first.stdout.match(/Build created successfully with ID: (\S+)/)[1];
    const later = new Date(Date.now() + 60_000);
    utimesSync(join(ws.work, 'Game/Data/f007.bin'), later, later);
    await resetBed(bed);
    const run = await runOrvak(uploadArgs('Game', ['--resume']), { ws, bed, env: FAST });
    assert.equal(run.code, 1);
    assert.equal(run.stderr, `Error: complete upload failed: failed to resume build ${buildId}: Game/Data/f007.bin changed (it was modified since the upload began); start a new upload without --resume\n`);
    const requests = await control(bed, '/requests');
    assert.deepEqual(requests.filter((r) => r.target === 'store'), []);
    assert.deepEqual(requests.filter((r) => /\/s3\//.test(r.path) || /upload-done/.test(r.path)), []);
  });

  test('an upload ID the platform no longer knows: that file starts a new multipart upload', async () => {
    const { buildId } = await stoppedRun('SIGTERM');
    const journal = readFileSync(join(ws.home, '.orvak-upload-state', `${buildId}.upload-journal`), 'utf8');
    const started = journal.split('\n').filter(Boolean).map((l) => JSON.parse(l)).find((e) => e.multipart === BIG[0]);
    await resetBed(bed);
    await addFault(bed, {
      target: 'platform', path: `/s3/multipart/${started.uploadId}/`,
      action: { status: 404, body: '<Error><Code>NoSuchUpload</Code></Error>' },
    });
    const run = await runOrvak(uploadArgs('Game', ['--resume']), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, new RegExp(`The upload service no longer knows upload ID ${started.uploadId} of ${BIG[0]}; starting a new multipart upload`));
    const requests = await control(bed, '/requests');
    const creations = requests.filter((r) => r.method === 'POST' && /\/s3\/multipart$/.test(r.path));
    assert.equal(creations.length, 1);
    assert.match(creations[0].body, /big1\.pak/);
    await assertStoredWhole(assert, bed, buildId, ws.work, FILES, { exactly: true });
    assert.equal((await settledBuild(bed, buildId)).status, 'ready');
  });

  test('--resume with nothing to continue says so and uploads anew', async () => {
    const run = await runOrvak(uploadArgs('Game', ['--resume']), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, new RegExp(`No unfinished upload of ${ws.work}/Game to continue; starting a new upload\n`));
    assert.match(run.stdout, /Build created successfully with ID: /);
    assert.match(run.stdout, /Build uploaded successfully!/);
    assert.deepEqual(readdirSync(join(ws.home, '.orvak-upload-state')), []);
  });
});
