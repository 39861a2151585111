// An upload interrupted by Ctrl+C, SIGTERM or SIGHUP: no new file or part starts, the requests in
// flight end, the build's journal holds every file stored, the build is left uploading (a later
// run continues it) and one line says how many files are stored and what continues the upload.
// A second Ctrl+C ends the process at once.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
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

  // The build's journal, one entry a line.
  function journal(buildId) {
    const text = readFileSync(join(ws.home, '.orvak-upload-state', `${buildId}.upload-journal`), 'utf8');
    return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  }

  for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
    test(`${signal} in the middle: the build is left uploading, exit ${code}, its journal on disk`, async () => {
      // Each storage request waits a little (a part of the big file longer), so the upload is
      // still running when the signal comes.
      await addFault(bed, { target: 'store', method: 'PUT', path: 'big\\.pak', action: { delayMs: 1500 } });
      await addFault(bed, { target: 'store', method: 'PUT', path: '.', action: { delayMs: 300 } });
      const run = await interruptedRun([signal]);
      assert.equal(run.code, code, run.stderr);
      const line = run.stderr.match(/⚠️ {2}Upload interrupted: (\d+) of (\d+) files stored; continue with: orvak builds upload .* --resume\n$/);
      assert.ok(line, run.stderr);
      const done = Number(line[1]);
      assert.equal(Number(line[2]), TOTAL_FILES);
      assert.ok(done >= 1 && done < TOTAL_FILES, line[0]);
      assert.doesNotMatch(run.stdout, /Build uploaded successfully!|🎉/);
      assert.doesNotMatch(run.stderr, /Error: /);

      const buildId = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
      assert.equal((await control(bed, `/builds/${buildId}`)).status, 'uploading');
      const objects = await objectsOf(bed, buildId);
      assert.equal(objects['Game/Data/big.pak'], undefined, 'the multipart file was completed');

      // Every file the journal holds is in the store, and as many as the line says; the multipart
      // file's upload and parts are there too.
      const entries = journal(buildId);
      const stored = entries.filter((e) => e.stored).map((e) => e.stored);
      assert.equal(stored.length, done);
      for (const rel of stored) assert.ok(objects[rel], `${rel} is stored in the journal but not in the store`);
      assert.ok(entries.some((e) => e.multipart === 'Game/Data/big.pak'), 'no multipart upload in the journal');
    });
  }

  test('a second Ctrl+C ends the upload at once', async () => {
    await addFault(bed, { target: 'store', method: 'PUT', path: '.', action: { delayMs: 10_000 } });
    const run = await interruptedRun(['SIGINT', 'SIGINT'], [MIDDLE[1]]);
    assert.equal(run.code, 130);
    assert.doesNotMatch(run.stderr, /Upload interrupted/);
  });
});
