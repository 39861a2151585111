// Tokens: a wrong one is refused by the session exchange, none gives the offline services, and
// no secret ever reaches the output.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { control, runOrvak, startBed, uploadArgs, workspace } from './support.js';

describe('access tokens and secrets', () => {
  let bed;
  let ws;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write('Game/game.exe', 'MZ');
    ws.write('Game/data.bin', 'payload');
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });

  test('a wrong token fails with the session exchange message', async () => {
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, token: 'not-the-right-token-123' });
    assert.equal(run.code, 1);
    assert.match(run.stderr,
      /^Error: complete upload failed: failed to create build: upload request failed: authentication required: authentication failed with status 401: /);
    assert.doesNotMatch(run.stdout + run.stderr, /not-the-right-token-123/);
  });

  test('a verbose run prints no token and no presigned signature', async () => {
    await control(bed, '/requests', { method: 'DELETE' });
    const run = await runOrvak(['--verbose', ...uploadArgs('Game')], { ws, bed });
    assert.equal(run.code, 0, run.stderr);
    const all = run.stdout + run.stderr;
    assert.match(all, /Debug: /);
    assert.doesNotMatch(all, new RegExp(bed.accessToken));
    assert.doesNotMatch(all, /sess_[0-9a-f]{5,}/, 'a session token was printed');
    assert.doesNotMatch(all, /X-Amz-Signature=(?!\*\*\*)/, 'a presigned signature was printed');
    assert.match(all, /X-Amz-Signature=\*\*\*/);
    const exchanges = (await control(bed, '/requests')).filter((r) => r.path.endsWith('/authentication/cli'));
    assert.equal(exchanges.length, 2);
  });

  test('without a token the upload stops before anything is sent', async () => {
    await control(bed, '/requests', { method: 'DELETE' });
    const run = await runOrvak(uploadArgs('Game'), { ws, bed, token: '' });
    assert.equal(run.code, 1);
    assert.equal(run.stdout, '');
    assert.equal(
      run.stderr,
      "Error: no access token configured: save one with 'orvak auth set-token --access-token TOKEN', " +
        'pass --access-token TOKEN, or set the ACCESS_TOKEN environment variable\n',
    );
    assert.deepEqual(await control(bed, '/requests'), []);
  });
});
