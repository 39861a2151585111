// A whole build goes through orvak into the store: every object byte-identical with the file it
// came from, the build processed to "ready".
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  GAME_ID, assertStoredWhole, buildIdOf, control, objectsOf, runOrvak, settledBuild, startBed, uploadArgs, workspace,
} from './support.js';

describe('builds upload against the local platform', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    ws.write('Game/Data/level1.pak', 'level data '.repeat(1000));
    ws.write('Game/Data/Sub Folder/notes (1).txt', 'spaces and parentheses');
    ws.write('Game/Data/empty.bin', '');
    ws.write('Game/.DS_Store', 'hidden');
    ws.write('Game/Thumbs.db', 'system');
    ws.write('Game/Data/desktop.ini', 'system');
    ws.write('Game/.git/config', 'kept: only the name of the file counts');
    ws.sparse('Game/Data/big.pak', 100 * 1024 * 1024 + 4097);
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });

  test('a mixed build arrives whole and is processed to ready', async () => {
    const run = await runOrvak(uploadArgs('Game', ['--poll', '--interval', '0']), { ws, bed });
    assert.equal(run.code, 0, run.stderr);
    assert.match(run.stdout, /Build .* is ready!\n$/);
    const buildId = buildIdOf(run.stdout);
    const expected = ['Game/.git/config', 'Game/Data/Sub Folder/notes (1).txt', 'Game/Data/big.pak',
      'Game/Data/empty.bin', 'Game/Data/level1.pak', 'Game/game.exe'];
    await assertStoredWhole(assert, bed, buildId, ws.work, expected, { exactly: true });
    const build = await control(bed, `/builds/${buildId}`);
    assert.equal(build.status, 'ready');
    assert.equal(build.basePath, 'Game');
    assert.equal(build.files.length, expected.length);
    assert.match(run.stdout, /using multipart/);
    // What the filter left out is named by its path inside the build, and counted.
    assert.match(run.stdout, /⏭️ {2}Skipping hidden\/system file: Game\/\.DS_Store\n/);
    assert.match(run.stdout, /⏭️ {2}Skipping hidden\/system file: Game\/Data\/desktop\.ini\n/);
    assert.match(run.stdout, /ℹ️ {2}Files uploaded: 6\nℹ️ {2}Skipped 3 hidden\/system files\n/);
  });

  test('--include-hidden sends the hidden and system files too, whole', async () => {
    const run = await runOrvak(uploadArgs('Game', ['--include-hidden', '--poll', '--interval', '0']), { ws, bed });
    assert.equal(run.code, 0, run.stderr);
    const buildId = buildIdOf(run.stdout);
    const expected = ['Game/.DS_Store', 'Game/.git/config', 'Game/Data/Sub Folder/notes (1).txt',
      'Game/Data/big.pak', 'Game/Data/desktop.ini', 'Game/Data/empty.bin', 'Game/Data/level1.pak',
      'Game/Thumbs.db', 'Game/game.exe'];
    await assertStoredWhole(assert, bed, buildId, ws.work, expected, { exactly: true });
    assert.equal((await control(bed, `/builds/${buildId}`)).status, 'ready');
    assert.doesNotMatch(run.stdout, /Skipp/);
  });

  test('executable-only registration still sends every file', async () => {
    const run = await runOrvak(uploadArgs('Game', ['--skip-file-registration']), { ws, bed });
    assert.equal(run.code, 0, run.stderr);
    const buildId = buildIdOf(run.stdout);
    const build = await settledBuild(bed, buildId);
    assert.deepEqual(build.files.map((f) => f.path), ['Game/game.exe']);
    assert.equal(build.status, 'ready');
    assert.equal(Object.keys(await objectsOf(bed, buildId)).length, 6);
  });

  test('list, get, status and assign read what the upload created', async () => {
    const upload = await runOrvak(uploadArgs('Game', ['--changes-description', 'first']), { ws, bed });
    const buildId = buildIdOf(upload.stdout);
    await settledBuild(bed, buildId);

    const list = await runOrvak(['builds', 'list', '--game-id', GAME_ID, '--sort-by', 'createdAt', '--sort-order', 'desc'], { ws, bed });
    assert.equal(list.code, 0, list.stderr);
    assert.match(list.stdout, new RegExp(`- ${buildId} v1\\.2\\.3 \\(SDK 4\\.0\\.21\\) \\[ready\\] - \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\n`));

    const get = await runOrvak(['builds', 'get', '--game-id', GAME_ID, '--build-id', buildId], { ws, bed });
    assert.match(get.stdout, /Base Path: Game\nExecutable Path: game\.exe\n/);
    assert.match(get.stdout, /Changes Description: first\n/);

    const status = await runOrvak(['builds', 'status', '--game-id', GAME_ID, '--build-id', buildId, '--poll', '--interval', '0'], { ws, bed });
    assert.equal(status.code, 0);
    assert.match(status.stdout, /is ready!/);

    const assign = await runOrvak(['builds', 'assign', '--game-id', GAME_ID, '--build-id', buildId, '--env-id', 'staging-env'], { ws, bed });
    assert.equal(assign.code, 0, assign.stderr);
    const state = await control(bed, `/builds/${buildId}`);
    assert.equal(JSON.stringify(state.assignments).includes('staging-env'), true);
  });
});
