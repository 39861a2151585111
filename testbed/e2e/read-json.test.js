// A script's view of orvak: the JSON documents of a real upload's build, read through jq.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { GAME_ID, ORVAK, buildIdOf, runOrvak, settledBuild, startBed, uploadArgs, workspace } from './support.js';

/** Runs a shell pipeline with orvak as $ORVAK against the bed; resolves with {code, stdout, stderr}. */
function pipeline(script, { ws, bed }) {
  const env = {
    PATH: process.env.PATH, HOME: ws.home, LANG: 'C.UTF-8', TZ: 'UTC', ORVAK,
    ORVAK_API_BASE_URL: bed.apiBaseUrl, ORVAK_CLOUD_BUILDS_URL: bed.cloudBuildsUrl, ACCESS_TOKEN: bed.accessToken,
  };
  return new Promise((resolveRun) => {
    execFile('bash', ['-c', `set -euo pipefail; ${script}`], { cwd: ws.work, env, timeout: 120_000 },
      (error, stdout, stderr) => resolveRun({ code: error ? (error.code ?? 1) : 0, stdout, stderr }));
  });
}

describe('JSON output through jq', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ executable');
    ws.write('Game/Data/level1.pak', 'level data');
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });

  test('the build of an upload, as list, get and status give it', async () => {
    const upload = await runOrvak(uploadArgs('Game', ['--changes-description', 'json']), { ws, bed });
    assert.equal(upload.code, 0, upload.stderr);
    const buildId = buildIdOf(upload.stdout);
    await settledBuild(bed, buildId);

    const list = await pipeline(
      `"$ORVAK" builds list --game-id ${GAME_ID} --output json | jq -r --arg id ${buildId} ` +
      `'(.total | tostring) + " " + (.builds[] | select(.buildId == $id) | [.status, .basePath, .changesDescription] | join(" "))'`,
      { ws, bed });
    assert.equal(list.code, 0, list.stderr);
    assert.equal(list.stdout, `1 ready Game json\n`);
    assert.equal(list.stderr, '');

    const get = await pipeline(`"$ORVAK" builds get --game-id ${GAME_ID} --build-id ${buildId} --output json | jq -r .execPath`,
      { ws, bed });
    assert.equal(get.stdout, 'game.exe\n', get.stderr);

    const status = await pipeline(
      `"$ORVAK" builds status --game-id ${GAME_ID} --build-id ${buildId} --poll --interval 0 --output json | jq -r .status`,
      { ws, bed });
    assert.equal(status.stdout, 'ready\n', status.stderr);

    // A failure is a document too, and the exit code still tells.
    const missing = await pipeline(
      `"$ORVAK" builds get --game-id ${GAME_ID} --build-id no-such-build --output json | jq -r .error.message`,
      { ws, bed });
    assert.notEqual(missing.code, 0);
    assert.match(missing.stdout, /^failed to get build: /);
  });
});
