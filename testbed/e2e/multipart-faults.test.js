// Faults in the middle of a multipart file: a failed part is tried again in place, a failed
// attempt continues the same multipart upload, and an upload the platform no longer knows is
// started anew. Each time the stored object is byte-identical with the file.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { addFault, assertStoredWhole, buildIdOf, control, runOrvak, settledBuild, startBed, uploadArgs, resetBed, workspace } from './support.js';

const FAST = { ORVAK_TEST_TIME_SCALE: '0.01' };  // waits of half a second; request limits long enough for a loaded machine
const PART = 5 * 1024 * 1024;
const SIZE = 100 * 1024 * 1024 + 4097;  // 21 parts
const FILES = ['Game/game.exe', 'Game/Data/big.pak'];

const partPut = (n) => `big\\.pak\\?(.*&)?partNumber=${n}(&|$)`;

describe('multipart faults', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    ws.sparse('Game/Data/big.pak', SIZE);
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });
  beforeEach(async () => {
    await resetBed(bed);
  });

  // The recorded part PUTs of big.pak and the multipart creations.
  async function traffic() {
    const requests = await control(bed, '/requests');
    const puts = requests.filter((r) => r.target === 'store' && r.method === 'PUT' && r.path.endsWith('/big.pak'));
    const creations = requests.filter((r) => r.target === 'platform' && r.method === 'POST' && /\/s3\/multipart$/.test(r.path));
    const tries = {};
    for (const p of puts) tries[p.query.partNumber] = (tries[p.query.partNumber] ?? 0) + 1;
    return { puts, creations, tries };
  }

  async function expectWhole(run) {
    const buildId = buildIdOf(run.stdout);
    await assertStoredWhole(assert, bed, buildId, ws.work, FILES, { exactly: true });
    assert.equal((await settledBuild(bed, buildId)).status, 'ready');
  }

  const onceEach = (except = {}) => {
    const want = {};
    for (let n = 1; n <= 21; n++) want[n] = except[n] ?? 1;
    return want;
  };

  test('a part failing twice then passing: tried again in place, the file done in one attempt', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: partPut(7), times: 2, action: { status: 503, body: '<Error><Code>SlowDown</Code></Error>' } });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, /🔄 Retrying part 7\/21 of Game\/Data\/big\.pak in \d+ms: part upload failed with status 503: <Error><Code>SlowDown<\/Code><\/Error>\n/);
    assert.doesNotMatch(run.stdout, /Upload attempt 1 failed/);
    assert.doesNotMatch(run.stdout, /Resuming/);
    const { puts, creations, tries } = await traffic();
    assert.equal(creations.length, 1);
    assert.deepEqual(tries, onceEach({ 7: 3 }));
    const sent = puts.reduce((sum, p) => sum + (p.bodyLength ?? 0), 0);
    assert.ok(sent <= SIZE + 2 * PART, `${sent} bytes sent for ${SIZE}`);
    await expectWhole(run);
  });

  test('an attempt failing after half its parts: the next one continues the same upload', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: partPut(11), times: 1, action: { status: 403, body: '<Error><Code>AccessDenied</Code></Error>' } });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, /❌ Upload attempt 1 failed for Game\/Data\/big\.pak: multipart upload completed with 1 errors: \[failed to upload part 11: part upload failed with status 403: /);
    assert.match(run.stdout, /🔄 Resuming Game\/Data\/big\.pak at part 11\/21 \(upload ID [^)\n]+\)\n/);
    assert.match(run.stdout, /✅ Upload succeeded on retry attempt 2 for Game\/Data\/big\.pak\n/);
    const { creations, tries } = await traffic();
    assert.equal(creations.length, 1);
    assert.deepEqual(tries, onceEach({ 11: 2 }));
    await expectWhole(run);
  });

  test('the platform refusing the old upload ID: a new multipart upload', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: partPut(11), times: 1, action: { status: 403, body: '<Error><Code>AccessDenied</Code></Error>' } });
    await addFault(bed, { target: 'platform', method: 'GET', path: '/s3/multipart/[^/?]+/11\\?', after: 1, times: 1, action: { status: 404, body: '<Error><Code>NoSuchUpload</Code></Error>' } });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, env: FAST });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, /🔄 Resuming Game\/Data\/big\.pak at part 11\/21/);
    assert.match(run.stdout, /⚠️  The upload service no longer knows upload ID [^ ]+ of Game\/Data\/big\.pak; starting a new multipart upload\n/);
    const { puts, creations } = await traffic();
    assert.equal(creations.length, 2);
    const second = puts.filter((p) => p.query.uploadId !== puts[0].query.uploadId);
    assert.equal(second.length, 21);
    await expectWhole(run);
  });
});
