// The JSON contract: every command's --output json document, of a success and of a failure,
// checked against its schema in docs/schemas/, and the same build under the same keys in each.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import Ajv2020 from 'ajv/dist/2020.js';
import addFormats from 'ajv-formats';
import { GAME_ID, addFault, control, runOrvak, settledBuild, startBed, uploadArgs, workspace } from './support.js';

const SCHEMAS = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'docs', 'schemas');

function validators() {
  const ajv = new Ajv2020({ allErrors: true, strict: true, strictRequired: false, allowUnionTypes: true });
  addFormats(ajv);
  const byName = {};
  for (const file of readdirSync(SCHEMAS).filter((f) => f.endsWith('.schema.json'))) {
    const schema = JSON.parse(readFileSync(join(SCHEMAS, file), 'utf8'));
    ajv.addSchema(schema);
    byName[file.replace('.schema.json', '')] = schema.$id;
  }
  return (name, doc) => {
    const validate = ajv.getSchema(byName[name]);
    assert.ok(validate, `no schema ${name}`);
    assert.ok(validate(doc), `${name}: ${ajv.errorsText(validate.errors)}\n${JSON.stringify(doc, null, 2)}`);
  };
}

describe('every command\'s JSON document follows its schema', () => {
  let bed;
  let ws;
  let check;
  let buildId;
  before(async () => {
    check = validators();
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    ws.write('Game/Data/level1.pak', 'level data');
    ws.write('Game/game.pdb', 'symbols');
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });

  /** Runs orvak with --output json; checks exit code, that stdout is one document of the schema, and that a failure's document carries the Error line. */
  async function documentOf(schema, args, { code = 0, token, stderrOnSuccess = '' } = {}) {
    const run = await runOrvak([...args, '--output', 'json'], { ws, bed, ...(token === undefined ? {} : { token }) });
    assert.equal(run.code, code, `${args.join(' ')}\n${run.stdout}${run.stderr}`);
    const doc = JSON.parse(run.stdout);
    check(schema, doc);
    assert.equal(Object.keys(doc)[0], 'schemaVersion');
    if (code === 0) {
      assert.equal(doc.error, undefined);
      if (stderrOnSuccess !== null) assert.equal(run.stderr, stderrOnSuccess);
    } else {
      assert.equal(Object.keys(doc).at(-1), 'error');
      assert.ok(run.stderr.endsWith(`Error: ${doc.error.message}\n`), run.stderr);
    }
    return doc;
  }

  test('upload, its dry run, and their failures', async () => {
    // (The upload's scan still writes its lines on standard error.)
    const uploaded = await documentOf('upload', uploadArgs('Game', ['--exclude', '*.pdb']), { stderrOnSuccess: null });
    assert.equal(uploaded.status, 'uploaded');
    assert.equal(uploaded.gameId, GAME_ID);
    buildId = uploaded.buildId;
    await settledBuild(bed, buildId);

    const refused = await documentOf('upload', uploadArgs('Game'), { code: 1, token: 'not-the-right-token-123' });
    assert.equal(refused.status, 'failed');
    assert.equal(refused.buildId, null);

    const preview = await documentOf('dry-run', uploadArgs('Game', ['--dry-run', '--exclude', '*.pdb']),
      { stderrOnSuccess: null });
    assert.deepEqual(preview.files.map((f) => f.path), ['Game/Data/level1.pak', 'Game/game.exe']);
    assert.deepEqual(preview.excluded, [{ path: 'Game/game.pdb', size: 7 }]);

    const badPreview = await documentOf('dry-run',
      ['builds', 'upload', '--game-id', GAME_ID, '--exec-path', 'missing.exe', '--local-directory', 'Game',
        '--build-type', 'major', '--game-version', '1.2.3', '--sdk-version', '4.0.21', '--dry-run'], { code: 1 });
    assert.equal(badPreview.status, 'failed');
    assert.equal(badPreview.files, null);
  });

  test('an upload continued with --resume says what the earlier run had stored, failed or not', async () => {
    ws.write('Resumed/game.exe', 'MZ executable');
    ws.write('Resumed/Data/a.pak', 'first');
    ws.write('Resumed/Data/b.pak', 'second');
    // The first run stores two files and fails on the third for good.
    await addFault(bed, { target: 'store', method: 'PUT', path: 'Resumed/Data/b\\.pak', action: { status: 403, body: 'refused' } });
    const first = await runOrvak([...uploadArgs('Resumed'), '--output', 'json'], { ws, bed, env: { ORVAK_TEST_TIME_SCALE: '0.01' } });
    assert.equal(first.code, 1, first.stderr);
    const failed = JSON.parse(first.stdout);
    check('upload', failed);
    assert.equal(failed.resumed, undefined, 'a new upload has no resume members');
    assert.equal(typeof failed.buildId, 'string', 'a failure after the build exists names it');

    // Still refused: the continued run's failure document counts what it sent.
    const refusedAgain = await documentOf('upload', uploadArgs('Resumed', ['--resume']), { code: 1 });
    assert.deepEqual([refusedAgain.resumed, refusedAgain.filesSent, refusedAgain.filesAlreadyStored], [true, 0, 2]);
    assert.equal(refusedAgain.buildId, failed.buildId);

    await control(bed, '/faults', { method: 'DELETE' });
    const resumed = await documentOf('upload', uploadArgs('Resumed', ['--resume']), { stderrOnSuccess: null });
    assert.deepEqual(Object.keys(resumed).slice(-3), ['resumed', 'filesSent', 'filesAlreadyStored']);
    assert.deepEqual([resumed.status, resumed.buildId, resumed.files, resumed.bytes], ['uploaded', failed.buildId, 1, 6]);
    assert.deepEqual([resumed.resumed, resumed.filesSent, resumed.filesAlreadyStored], [true, 1, 2]);
  });

  test('list, get and status name the build as the upload did, with RFC 3339 times', async () => {
    assert.ok(buildId, 'the upload test runs first');
    const list = await documentOf('list', ['builds', 'list', '--game-id', GAME_ID]);
    const listed = list.builds.find((b) => b.buildId === buildId);
    assert.ok(listed, JSON.stringify(list));
    assert.equal(listed.gameId, GAME_ID);
    assert.equal(typeof list.total, 'number');

    const got = await documentOf('build', ['builds', 'get', '--game-id', GAME_ID, '--build-id', buildId]);
    assert.equal(got.buildId, buildId);
    assert.equal(got.gameId, GAME_ID);
    assert.equal(got.status, 'ready');
    assert.equal(got.execPath, 'game.exe');
    // The test bed sends its times as milliseconds since 1970: the document turns them into text
    // and keeps the number beside it.
    assert.equal(typeof got.createdAtRaw, 'number');
    assert.equal(got.createdAt, new Date(got.createdAtRaw).toISOString());
    const { schemaVersion, ...gotBuild } = got;
    assert.equal(schemaVersion, 1);
    assert.deepEqual(listed, gotBuild);

    const once = await documentOf('build', ['builds', 'status', '--game-id', GAME_ID, '--build-id', buildId]);
    const polled = await documentOf('build',
      ['builds', 'status', '--game-id', GAME_ID, '--build-id', buildId, '--poll', '--interval', '0']);
    assert.equal(once.status, 'ready');
    assert.deepEqual(polled, once);
  });

  test('the failures of list, get, status and assign', async () => {
    const noToken = await documentOf('list', ['builds', 'list', '--game-id', GAME_ID], { code: 1, token: null });
    assert.equal(noToken.builds, null);
    const unknown = await documentOf('build', ['builds', 'get', '--game-id', GAME_ID, '--build-id', 'no-such-build'],
      { code: 1 });
    assert.equal(unknown.buildId, 'no-such-build');
    assert.equal(unknown.status, null);
    const statusUnknown = await documentOf('build',
      ['builds', 'status', '--game-id', GAME_ID, '--build-id', 'no-such-build', '--poll'], { code: 1 });
    assert.equal(statusUnknown.status, null);
    const notAGame = await documentOf('assign', ['builds', 'assign', '--game-id', '123', '--build-id', 'b', '--env-id', 'e'],
      { code: 1 });
    assert.match(notAGame.error.message, /is not a valid UUID/);
  });

  test('assign', async () => {
    assert.ok(buildId, 'the upload test runs first');
    const assigned = await documentOf('assign',
      ['builds', 'assign', '--game-id', GAME_ID, '--build-id', buildId, '--env-id', 'staging-env']);
    assert.deepEqual(assigned, { schemaVersion: 1, gameId: GAME_ID, buildId, envId: 'staging-env' });
  });
});
