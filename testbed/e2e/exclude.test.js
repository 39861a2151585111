// An upload that leaves files out: the store and the build's registration hold exactly the
// files the patterns did not take.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { assertStoredWhole, buildIdOf, runOrvak, settledBuild, startBed, uploadArgs, workspace } from './support.js';

describe('builds upload --exclude against the local platform', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    ws.write('Game/game.pdb', 'symbols of the game');
    ws.write('Game/Binaries/Win64/engine.pdb', 'symbols of the engine');
    ws.write('Game/Binaries/Win64/engine.dll', 'MZ library');
    ws.write('Game/Data/level1.pak', 'level data '.repeat(1000));
    ws.write('Game/Data/Logs/readme.txt', 'kept: only the top folder Logs is excluded');
    ws.write('Game/Logs/run.log', 'a log');
    ws.write('Game/Logs/Old/crash.log', 'an older log');
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });

  test('the store and the registration hold exactly the files not excluded', async () => {
    const run = await runOrvak(uploadArgs('Game', ['--exclude', '*.pdb', '--exclude', 'Logs/**']), { ws, bed });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, /Excluded 2 files and 1 folder \(not read, registered or sent\)\n/);
    const buildId = buildIdOf(run.stdout);
    const expected = ['Game/Binaries/Win64/engine.dll', 'Game/Data/Logs/readme.txt', 'Game/Data/level1.pak',
      'Game/game.exe'];
    await assertStoredWhole(assert, bed, buildId, ws.work, expected, { exactly: true });
    const build = await settledBuild(bed, buildId);
    assert.equal(build.status, 'ready');
    assert.deepEqual(build.files.map((f) => f.path).sort(), [...expected].sort());
  });
});
