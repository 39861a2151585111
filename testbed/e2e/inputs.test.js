// Bad and unusual input: odd file names, sizes at the multipart threshold, links, files that
// change under the tool, and broken configuration files. Many small files in a deep tree are in
// deep-tree.test.js, which runs beside this file.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import {
  addFault, assertStoredWhole, buildIdOf, control, objectsOf, runOrvak, settledBuild, startBed, uploadArgs, workspace,
} from './support.js';

describe('bad and unusual input', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
  });
  after(async () => bed.close());
  beforeEach(async () => {
    ws?.remove();
    ws = workspace();
    await control(bed, '/faults', { method: 'DELETE' });
  });

  // Uploads and checks that every registered file reached the store byte for byte (the
  // platform itself checks size and CRC-64/NVME before it calls a build ready). The time scale
  // shortens retry waits; its limits (18 s for one storage request) still let a 100 MiB body
  // through to the store on a loaded machine.
  async function uploadAndCompare(root, extra = [], env = { ORVAK_TEST_TIME_SCALE: '0.01' }, compare = true) {
    const run = await runOrvak(uploadArgs(root, extra), { ws, bed, env });
    assert.equal(run.code, 0, run.stderr);
    const buildId = buildIdOf(run.stdout);
    const build = await settledBuild(bed, buildId, 120_000);
    assert.equal(build.status, 'ready', build.reason);
    if (!compare) return { run, build };
    const objects = await assertStoredWhole(assert, bed, buildId, ws.work, build.files.map((f) => f.path));
    return { run, build, objects };
  }

  test('file names with spaces, unicode and URL characters keep their names and bytes', async () => {
    const names = ['my file.pak', 'naïve café ☃.dat', 'hash#1.bin', 'per%cent.bin', 'what?.bin', 'plus+sign.bin',
      'and&amp.bin', 'semi;colon=eq.bin', 'Ünïcödé/深い/ファイル.txt'];
    ws.write('Game/game.exe', 'MZ');
    for (const n of names) ws.write(`Game/${n}`, `content of ${n}`);
    const { objects } = await uploadAndCompare('Game');
    for (const n of names) assert.ok(objects[`Game/${n}`], n);
  });

  test('zero bytes, exactly 100 MiB and 100 MiB + 1 byte', async () => {
    ws.write('Game/game.exe', 'MZ');
    ws.write('Game/empty.bin', '');
    ws.sparse('Game/exact.bin', 100 * 1024 * 1024);
    ws.sparse('Game/over.bin', 100 * 1024 * 1024 + 1);
    const { run } = await uploadAndCompare('Game');
    assert.match(run.stdout, /Uploading Game\/over\.bin \(100\.00 MB\) using multipart/);
    assert.doesNotMatch(run.stdout, /Uploading Game\/exact\.bin \([^)]*\) using multipart/);
    assert.match(run.stdout, /Uploading part 21\/21 for Game\/over\.bin \(0\.00 MB\)/);
  });

  test('links: to a file (sent and previewed as the file), to a directory and in a loop (clear failures before any build exists)', async () => {
    ws.write('Game/game.exe', 'MZ');
    ws.write('outside/real.pak', 'x'.repeat(5000));
    symlinkSync(join(ws.work, 'outside/real.pak'), join(ws.work, 'Game/linked.pak'));
    const preview = await runOrvak(uploadArgs('Game', ['--dry-run']), { ws, bed });
    assert.equal(preview.code, 0, preview.stderr);
    assert.match(preview.stdout, /Game\/linked\.pak \(4\.9 KB\)\n/);
    const { objects } = await uploadAndCompare('Game');
    assert.equal(objects['Game/linked.pak'].size, 5000);

    symlinkSync(join(ws.work, 'outside'), join(ws.work, 'Game/linked-dir'));
    const buildsBefore = (await control(bed, '/builds')).length;
    const dir = await runOrvak(uploadArgs('Game'), { ws, bed });
    assert.equal(dir.code, 1);
    assert.match(dir.stderr, /^Error: complete upload failed: failed to scan directory: failed to walk directory: failed to calculate checksum for .*Game\/linked-dir: read .*Game\/linked-dir: is a directory\n$/);
    assert.doesNotMatch(dir.stdout, /Build created/);
    assert.equal((await control(bed, '/builds')).length, buildsBefore);
    const dryDir = await runOrvak(uploadArgs('Game', ['--dry-run']), { ws, bed });
    assert.equal(dryDir.code, 1);
    assert.equal(dryDir.stderr, dir.stderr.replace('complete upload failed: ', ''));

    ws.remove();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ');
    symlinkSync('loop-b', join(ws.work, 'Game/loop-a'));
    symlinkSync('loop-a', join(ws.work, 'Game/loop-b'));
    const loop = await runOrvak(uploadArgs('Game'), { ws, bed });
    assert.equal(loop.code, 1);
    assert.match(loop.stderr, /failed to calculate checksum for .*Game\/loop-a: open .*Game\/loop-a: too many levels of symbolic links\n$/);
  });

  test('a file that cannot be read stops the scan before any build exists', async () => {
    ws.write('Game/game.exe', 'MZ');
    symlinkSync(join(ws.work, 'nowhere.bin'), join(ws.work, 'Game/dangling.bin'));
    const buildsBefore = (await control(bed, '/builds')).length;
    const run = await runOrvak(uploadArgs('Game'), { ws, bed });
    assert.equal(run.code, 1);
    assert.match(run.stderr, /failed to calculate checksum for .*dangling\.bin: open .*dangling\.bin: no such file or directory\n$/);
    assert.doesNotMatch(run.stdout, /Build created/);
    assert.equal((await control(bed, '/builds')).length, buildsBefore);
  });

  test('a file truncated, grown or deleted between the scan and its upload is never sent as something else', async () => {
    for (const change of ['truncate', 'grow', 'delete']) {
      ws.remove();
      ws = workspace();
      ws.write('Game/game.exe', 'MZ');
      const victim = ws.write('Game/victim.bin', 'x'.repeat(10000));
      await control(bed, '/faults', { method: 'DELETE' });
      // Hold the file's upload parameters back long enough to change the file.
      await addFault(bed, { target: 'platform', path: '/s3/params.*victim', times: 1, action: { delayMs: 1500 } });
      const running = runOrvak(uploadArgs('Game'), { ws, bed, env: { ORVAK_TEST_TIME_SCALE: '0.001' } });
      await new Promise((r) => setTimeout(r, 900));
      if (change === 'truncate') truncateSync(victim, 10);
      if (change === 'grow') writeFileSync(victim, 'y'.repeat(20000));
      if (change === 'delete') chmodSync(victim, 0o644) || (await import('node:fs')).unlinkSync(victim);
      const run = await running;
      assert.equal(run.code, 1, `${change}: ${run.stdout}`);
      assert.doesNotMatch(run.stdout, /Build uploaded successfully!/);
      const buildId = run.stdout.match(/Build created successfully with ID: (\S+)/)[1];
      assert.equal((await objectsOf(bed, buildId))['Game/victim.bin'], undefined, change);
      assert.equal((await control(bed, `/builds/${buildId}`)).status, 'failed', change);
    }
  });

  test('an exec path that climbs out of the local directory is refused', async () => {
    ws.write('Game/game.exe', 'MZ');
    ws.write('other.exe', 'MZ');
    const run = await runOrvak(['builds', 'upload', '--no-interactive', '--game-id', '550e8400-e29b-41d4-a716-446655440000',
      '--exec-path', '../other.exe', '--local-directory', 'Game', '--build-type', 'major', '--game-version', '1',
      '--sdk-version', '4'], { ws, bed });
    assert.equal(run.code, 1);
    assert.equal(run.stderr, 'Error: exec-path "../other.exe" leads outside local-directory "Game" (full path: other.exe)\n');
  });

  test('configuration files with wrong types, huge values or invalid UTF-8', async () => {
    const cases = [
      { file: 'orvak.json', content: '{"game_id": ["a"]}', args: ['config', 'show'], code: 1, err: /^Error: failed to load project config: failed to parse .*orvak\.json: json: cannot unmarshal array into field ProjectConfig\.game_id of type string\n$/ },
      { file: 'orvak.json', content: Buffer.from([0x7b, 0x22, 0x67, 0x61, 0x6d, 0x65, 0x5f, 0x69, 0x64, 0x22, 0x3a, 0x22, 0xff, 0xfe, 0x22, 0x7d]), args: ['config', 'show'], code: 1, err: /^Error: failed to load project config: failed to parse .*orvak\.json: / },
      { file: 'orvak.json', content: JSON.stringify({ game_id: 'g'.repeat(1_000_000) }), args: ['config', 'show'], code: 0, out: /game_id: {15}g{100}/ },
      { file: 'orvak.json', content: JSON.stringify({ game_id: 'g'.repeat(5_000_000) }), args: ['config', 'show'], code: 0, out: /^⚠️ {2}Ignoring project file: .*orvak\.json is larger than 1048576 bytes\nNo orvak\.json found in the current directory or any parent directory\.\n/ },
      { file: 'home/.orvak/config.json', content: '{"access_token": {"nested": true}}', args: ['builds', 'list', '--game-id', 'g'], code: 1, err: /^Error: failed to list builds: failed to load config: failed to unmarshal config: 'access_token' expected type 'string'/m },
      { file: 'home/.orvak/config.json', content: Buffer.from([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xc3, 0x28, 0x22, 0x7d]), args: ['auth', 'status'], code: 0, out: /Status: ❌ No token saved/ },
      { file: 'home/.orvak/config.json', content: `{"access_token": "${'t'.repeat(1_000_000)}"}`, args: ['auth', 'status'], code: 0, out: /Access Token: tttttttt\.\.\.tttt\n/ },
    ];
    for (const c of cases) {
      ws.remove();
      ws = workspace();
      const path = c.file.startsWith('home/') ? join(ws.dir, c.file) : join(ws.work, c.file);
      mkdirSync(join(path, '..'), { recursive: true });
      writeFileSync(path, c.content);
      const run = await runOrvak(c.args, { ws, bed, token: '' });
      assert.equal(run.code, c.code, `${c.file}: ${run.stderr}`);
      if (c.err) assert.match(run.stderr, c.err);
      if (c.out) assert.match(run.stdout, c.out);
    }
  });
});
