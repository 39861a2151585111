// orvak.exe under Wine uploads a build to the local test bed end to end: the WinHTTP transport
// against the real S3-compatible store (presigned single PUTs and a multipart file), UTF-8 file
// names through the Win32 file functions, the token saved in the user profile, and the build
// polled until it is ready. Run by scripts/windows-test.sh, which sets ORVAK_EXE and keeps a
// wineserver running for the Wine prefix in WINEPREFIX.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import {
  assertStoredWhole, buildIdOf, control, startBed, uploadArgs, workspace,
} from '../testbed/e2e/support.js';

const ORVAK_EXE = process.env.ORVAK_EXE;

const wineEnv = {
  PATH: process.env.PATH,
  HOME: process.env.HOME,
  WINEPREFIX: process.env.WINEPREFIX,
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=',
  LC_ALL: 'C.UTF-8',
};

// The Unix path of a path of the Wine prefix ("C:\\users\\root\\.orvak").
const unixPath = (windowsPath) => execFileSync('winepath', ['-u', windowsPath], { env: wineEnv, encoding: 'utf8' }).trim();

/** Runs orvak.exe under Wine in the workspace; resolves with {code, stdout, stderr}. */
function runExe(args, { ws, bed, env = {}, timeoutMs = 300_000 }) {
  // Variables of the Unix environment reach the Windows program, except the ones Wine sets
  // itself, USERPROFILE among them: the user profile is the prefix's own.
  const childEnv = {
    ...wineEnv,
    ORVAK_API_BASE_URL: bed.apiBaseUrl,
    ORVAK_CLOUD_BUILDS_URL: bed.cloudBuildsUrl,
    ...env,
  };
  return new Promise((resolveRun, reject) => {
    const child = spawn('wine', [ORVAK_EXE, ...args], { cwd: ws.work, env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (c) => (stdout += c));
    child.stderr.setEncoding('utf8').on('data', (c) => (stderr += c));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(timer);
      resolveRun({ code: code ?? 128, stdout, stderr });
    });
  });
}

describe('orvak.exe under Wine against the local platform', { skip: !ORVAK_EXE || !existsSync(ORVAK_EXE) }, () => {
  let bed;
  let ws;
  let profileConfig;  // the Unix path of the configuration file in the prefix's user profile
  const files = [
    'Spiel/game.exe',
    'Spiel/Données/niveau-été.pak',
    'Spiel/ゲーム/セーブ 1.dat',
    'Spiel/Data/big.pak',
  ];
  before(async () => {
    bed = await startBed();
    ws = workspace();
    ws.write(files[0], 'MZ executable');
    ws.write(files[1], 'données '.repeat(500));
    ws.write(files[2], 'セーブデータ');
    ws.sparse(files[3], 100 * 1024 * 1024 + 4097);  // above 100 MiB: a multipart upload of 21 parts
  });
  after(async () => {
    if (profileConfig) rmSync(profileConfig, { force: true });
    await bed?.close();
    ws?.remove();
  });

  test('the token is saved in the user profile', async () => {
    const run = await runExe(['auth', 'set-token', '--access-token', bed.accessToken], { ws, bed });
    assert.equal(run.code, 0, run.stderr);
    const saved = run.stdout.match(/^✅ Access token saved successfully!\nEnvironment: \nConfig saved to: (C:\\users\\[^\\\n]+\\\.orvak\\config\.json)\n$/);
    assert.ok(saved, run.stdout);
    profileConfig = unixPath(saved[1]);
    assert.equal(JSON.parse(readFileSync(profileConfig, 'utf8')).access_token, bed.accessToken);
  });

  test('a build with a multipart file and non-ASCII names arrives whole and is processed to ready', async () => {
    const run = await runExe(uploadArgs('Spiel', ['--poll', '--interval', '0']), { ws, bed });
    assert.equal(run.code, 0, `${run.stdout}\n${run.stderr}`);
    assert.match(run.stdout, /using multipart/);
    assert.match(run.stdout, /Build .* is ready!\n$/);
    const buildId = buildIdOf(run.stdout);
    await assertStoredWhole(assert, bed, buildId, ws.work, files, { exactly: true });
    const build = await control(bed, `/builds/${buildId}`);
    assert.equal(build.status, 'ready');
    assert.equal(build.basePath, 'Spiel');

    // Every storage request went out with its exact length: no chunked coding, no Expect.
    const puts = (await control(bed, '/requests')).filter((r) => r.target === 'store' && r.method === 'PUT');
    assert.equal(puts.length, 3 + 21);
    for (const put of puts) {
      assert.equal(put.chunked, false, put.path);
      assert.equal(put.contentLength, put.bodyLength, put.path);
      assert.equal(put.headers.expect, undefined, put.path);
      assert.equal(put.outcome, 'forwarded', put.path);
    }
  });

  test('an unreachable platform fails with one error line and exit code 1', async () => {
    const run = await runExe(uploadArgs('Spiel'), {
      ws, bed, env: { ORVAK_API_BASE_URL: 'http://127.0.0.1:9/api/v3' },
    });
    assert.equal(run.code, 1);
    assert.match(run.stderr, /^Using config file: .*\nError: complete upload failed: failed to create build: [^\n]*127\.0\.0\.1:9[^\n]*\n$/);
  });
});
