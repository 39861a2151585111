// An upload interrupted by Ctrl+C, SIGTERM or SIGHUP: no new file or part starts, the requests in
// flight end, the state files are written, the build is marked failed and one line says how
// many files were done. A second Ctrl+C ends the process at once.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { addFault, control, objectsOf, runOrvak, startBed, uploadArgs, workspace } from './support.js';

const SMALL_FILES = 40;
const TOTAL_FILES = SMALL_FILES + 2;  // and game.exe and the multipart Data/big.pak

describe('interruption', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    for (let i = 0; i < SMALL_FILES; i++) ws.write(`Game/Data/f${String(i).padStart(2, '0')}.bin`, `file ${i} `.repeat(300));
    ws.sparse('Game/Data/big.pak', 130 * 1024 * 1024);
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });
  beforeEach(async () => {
    await control(bed, '/faults', { method: 'DELETE' });
  });

  const MIDDLE = [/✅ Successfully uploaded /, /🔄 Uploading part \d+\/\d+ for Game\/Data\/big\.pak/];

  /** Runs the upload and sends `signals` (300 ms apart) once the output shows every `marks`. */
  function interruptedRun(signals, marks = MIDDLE) {
    return runOrvak(uploadArgs('Game'), {
      ws,
      bed,
      onChild(child) {
        let out = '';
        let sent = false;
        child.stdout.on('data', (chunk) => {
          out += chunk;
          if (!sent && marks.every((m) => m.test(out))) {
            sent = true;
            signals.forEach((s, i) => setTimeout(() => child.kill(s), i * 300));
          }
        });
      },
    });
  }

  function stateFiles() {
    const dir = join(ws.home, '.orvak-upload-state');
    return readdirSync(dir).map((name) => JSON.parse(readFileSync(join(dir, name), 'utf8')));
  }

  for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
    test(`${signal} in the middle: the build is marked failed, exit ${code}, states on disk`, async () => {
      // Each storage request waits a little (a part of the big file longer), so the upload is
      // still running when the signal comes.
      await addFault(bed, { target: 'store', method: 'PUT', path: 'big\\.pak', action: { delayMs: 1500 } });
      await addFault(bed, { target: 'store', method: 'PUT', path: '.', action: { delayMs: 300 } });
      const run = await interruptedRun([signal]);
      assert.equal(run.code, code, run.stderr);
      const line = run.stderr.match(/⚠️ {2}Upload interrupted: (\d+) of (\d+) files done; the build was marked failed\n$/);
      assert.ok(line, run.stderr);
      const done = Number(line[1]);
      assert.equal(Number(line[2]), TOTAL_FILES);
      assert.ok(done >= 1 && done < TOTAL_FILES, line[0]);
      assert.doesNotMatch(run.stdout, /Build uploaded successfully!|🎉/);
      assert.doesNotMatch(run.stderr, /Error: /);

      const buildId = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
      assert.equal((await control(bed, `/builds/${buildId}`)).status, 'failed');
      const objects = await objectsOf(bed, buildId);
      assert.equal(objects['Game/Data/big.pak'], undefined, 'the multipart file was completed');

      // Every file reported done is whole in the store; no other file's state says completed.
      const states = stateFiles().filter((s) => s.buildId === buildId);
      const completed = states.filter((s) => s.status === 'completed');
      assert.equal(completed.length, done);
      for (const s of completed) {
        const rel = s.filePath.startsWith(`${ws.work}/`) ? s.filePath.slice(ws.work.length + 1) : s.filePath;
        assert.ok(objects[rel], `${rel} is completed in its state file but not in the store`);
      }
      const big = states.find((s) => s.filePath.endsWith('big.pak'));
      assert.equal(big?.status, 'uploading');
    });
  }

  test('a second Ctrl+C ends the upload at once', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: '.', action: { delayMs: 10_000 } });
    const run = await interruptedRun(['SIGINT', 'SIGINT'], [MIDDLE[1]]);
    assert.equal(run.code, 130);
    assert.doesNotMatch(run.stderr, /Upload interrupted/);
  });
});
