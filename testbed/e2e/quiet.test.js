// Quiet runs against the local platform: an upload of many files, one of them multipart, with a
// part tried again in place and a file whose first attempt fails. With --quiet standard output
// holds the failed attempt and the final summary and nothing else; with --output json standard
// output holds the document alone and standard error the failed attempt alone. Every line of
// both streams is checked.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { addFault, assertStoredWhole, control, GAME_ID, runOrvak, settledBuild, startBed, uploadArgs, resetBed, workspace } from './support.js';

const FAST = { ORVAK_TEST_TIME_SCALE: '0.01' };
const SMALL = 40;
const BIG = 100 * 1024 * 1024 + 4097;  // 21 parts
const SLOWDOWN = '<Error><Code>SlowDown</Code></Error>';

const lines = (text) => (text === '' ? [] : text.replace(/\n$/, '').split('\n'));

describe('quiet runs of an upload with retries', () => {
  let bed;
  let ws;
  const files = ['Game/game.exe', 'Game/Data/big.pak'];
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    for (let i = 1; i <= SMALL; i++) {
      ws.write(`Game/Data/level${i}.pak`, `level ${i} `.repeat(100 * i));
      files.push(`Game/Data/level${i}.pak`);
    }
    ws.sparse('Game/Data/big.pak', BIG);
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });
  beforeEach(async () => {
    await resetBed(bed);
    // A part of the multipart file fails once (tried again in place), and the single request of
    // one small file fails once (its attempt fails and the next one stores it).
    await addFault(bed, { target: 'store', method: 'PUT', path: 'big\\.pak\\?(.*&)?partNumber=7(&|$)', times: 1, action: { status: 503, body: SLOWDOWN } });
    await addFault(bed, { target: 'store', method: 'PUT', path: 'level17\\.pak', times: 1, action: { status: 503, body: SLOWDOWN } });
  });

  // Both faults were met: the retries happened, they were only not told.
  async function assertRetried() {
    const puts = (await control(bed, '/requests')).filter((r) => r.target === 'store' && r.method === 'PUT');
    assert.equal(puts.filter((p) => p.path.endsWith('/level17.pak')).length, 2);
    assert.equal(puts.filter((p) => p.path.endsWith('/big.pak') && p.query.partNumber === '7').length, 2);
  }

  const failedAttempt = `❌ Upload attempt 1 failed for Game/Data/level17.pak: upload failed with status 503: ${SLOWDOWN}`;

  test('--quiet: the failed attempt and the final summary, nothing else', async () => {
    const run = await runOrvak(uploadArgs('Game', ['--quiet']), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr + run.stdout);
    assert.deepEqual(lines(run.stderr), []);
    // The progress line of a log belongs to the summary: one per interval (short at this time
    // scale) and one at the end of the transfer, with every file.
    const all = lines(run.stdout);
    const progress = all.filter((l) => l.startsWith('🔄 Sent '));
    const out = all.filter((l) => !l.startsWith('🔄 Sent '));
    assert.ok(progress.length >= 1, run.stdout);
    for (const l of progress) assert.match(l, new RegExp(`^🔄 Sent [0-9.]+ [KMG]?B of 100\\.7 MB \\([0-9.]+%\\) at .+/s, .+, files \\d+/${SMALL + 2}$`));
    assert.match(progress.at(-1), new RegExp(`^🔄 Sent 100\\.7 MB of 100\\.7 MB \\(100\\.0%\\) .*files ${SMALL + 2}/${SMALL + 2}$`));
    const expected = [
      (l) => assert.equal(l, failedAttempt),
      (l) => assert.equal(l, '✅ Build uploaded successfully!'),
      (l) => assert.match(l, /^ℹ️  Build ID: {7}[0-9a-f-]{36}$/),
      (l) => assert.equal(l, `ℹ️  Files uploaded: ${SMALL + 2}`),
      (l) => assert.equal(l, 'ℹ️  Total size:     100.7 MB'),
      (l) => assert.match(l, /^ℹ️  Upload time: {4}\d+s$/),
      (l) => assert.match(l, /^ℹ️  Average rate: {3}\d+(\.\d)? [KMG]?B\/s$/),
      (l) => assert.match(l, /^ℹ️  Total time: {5}\d+s$/),
      (l) => assert.equal(l, ''),
      (l) => assert.equal(l, '✅ Your build is now available on the Orvak platform!'),
    ];
    assert.equal(out.length, expected.length, run.stdout);
    out.forEach((l, i) => expected[i](l));
    await assertRetried();
    const buildId = out[2].slice('ℹ️  Build ID:       '.length);
    await assertStoredWhole(assert, bed, buildId, ws.work, files, { exactly: true });
    assert.equal((await settledBuild(bed, buildId)).status, 'ready');
  });

  test('--output json: the document alone on standard output, the failed attempt alone on standard error', async () => {
    const run = await runOrvak(uploadArgs('Game', ['--output', 'json']), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    assert.deepEqual(lines(run.stderr), [failedAttempt]);
    const doc = JSON.parse(run.stdout);
    assert.equal(doc.status, 'uploaded');
    assert.equal(doc.gameId, GAME_ID);
    assert.equal(doc.files, SMALL + 2);
    await assertRetried();
    await assertStoredWhole(assert, bed, doc.buildId, ws.work, files, { exactly: true });
  });
});
