// builds upload --output json against the local platform: one document on standard output that
// jq (and JSON.parse) reads, naming the build the store holds; the run's lines stay off it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { assertStoredWhole, GAME_ID, runOrvak, settledBuild, startBed, uploadArgs, workspace } from './support.js';

describe('builds upload --output json against the local platform', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    ws.write('Game/Data/level1.pak', 'level data '.repeat(50000));
    ws.write('Game/Data/level2.pak', 'more level data '.repeat(20000));
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });

  test('an upload polled to the end answers with one document', async () => {
    const run = await runOrvak(uploadArgs('Game', ['--output', 'json', '--poll', '--interval', '1']), { ws, bed });
    assert.equal(run.code, 0, run.stderr);
    const doc = JSON.parse(run.stdout);
    assert.deepEqual(Object.keys(doc), ['schemaVersion', 'status', 'buildId', 'gameId', 'files', 'bytes', 'transferSeconds',
      'totalSeconds']);
    assert.equal(doc.status, 'ready');
    assert.equal(doc.gameId, GAME_ID);
    assert.equal(doc.files, 3);
    assert.equal(doc.bytes, 13 + 11 * 50000 + 16 * 20000);
    assert.ok(doc.transferSeconds >= 0 && doc.totalSeconds >= doc.transferSeconds);
    await assertStoredWhole(assert, bed, doc.buildId, ws.work,
      ['Game/game.exe', 'Game/Data/level1.pak', 'Game/Data/level2.pak'], { exactly: true });
    assert.equal((await settledBuild(bed, doc.buildId)).status, 'ready');
    assert.doesNotMatch(run.stderr, /Starting build upload/, 'quiet by default');
  });

  test('a refused token still answers with a document and exit 1', async () => {
    const run = await runOrvak(uploadArgs('Game', ['--output', 'json']), { ws, bed, token: 'not-the-right-token-123' });
    assert.equal(run.code, 1);
    const doc = JSON.parse(run.stdout);
    assert.equal(doc.status, 'failed');
    assert.equal(doc.buildId, null);
    assert.match(doc.error.message, /^complete upload failed: failed to create build: .*status 401/);
    assert.match(run.stderr, /^Error: complete upload failed: /m);
  });
});
