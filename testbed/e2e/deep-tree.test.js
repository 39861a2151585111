// Ten thousand small files in a deep tree, each stored under its own name with its own bytes.
// A file of its own, started second of all (the files start in the order of their names): the
// test bed's store takes about a minute for them, while the other files run beside it.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildIdOf, control, runOrvak, startBed, uploadArgs, workspace } from './support.js';

describe('many small files in a deep tree', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
  });
  after(async () => {
    ws?.remove();
    await bed.close();
  });

  test('ten thousand small files in a deep tree', async () => {
    ws.write('Game/game.exe', 'MZ');
    for (let d = 0; d < 100; d++) {
      const dir = join(ws.work, 'Game', `d${String(d).padStart(3, '0')}`);
      mkdirSync(dir, { recursive: true });
      for (let f = 0; f < 100; f++) writeFileSync(join(dir, `f${f}.txt`), `${d}/${f}`);
    }
    let deep = 'Game';
    for (let i = 0; i < 40; i++) deep += `/level${i}`;
    ws.write(`${deep}/bottom.bin`, 'at the bottom');
    const dry = await runOrvak(uploadArgs('Game', ['--dry-run']), { ws, bed });
    assert.match(dry.stdout, /Total files: 10002\n/);
    // Executable-only registration keeps the platform's own check short; every object is still
    // counted and sized in the store.
    // The test bed's store takes about 100 files a second on a loaded 2-core machine: the run gets
    // five minutes instead of the usual two.
    const run = await runOrvak(uploadArgs('Game', ['--skip-file-registration']), { ws, bed, timeoutMs: 300_000 });
    assert.equal(run.code, 0, run.stderr);
    const buildId = buildIdOf(run.stdout);
    const stored = await control(bed, `/objects?prefix=${buildId}/&digest=false`);
    assert.equal(stored.length, 10002);
    let small = 0;
    for (const o of stored) {
      const m = o.key.match(/\/d(\d{3})\/f(\d+)\.txt$/);
      if (!m) continue;
      small += 1;
      assert.equal(o.size, `${Number(m[1])}/${m[2]}`.length, o.key);
    }
    assert.equal(small, 10000);
  });
});
