// Every example of the README, of docs/JSON.md and of the manual page (the examples of the help
// texts) runs as written against the test bed, and prints the JSON document shown with it: the game and builds they name exist there, the token they save
// is the one it accepts, and the folders they upload are in the working directory.
import assert from 'node:assert/strict';
import { exec } from 'node:child_process';
import { mkdirSync, readFileSync, symlinkSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { control, GAME_ID, ORVAK, startBed, workspace } from './support.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const TOKEN = 'YOUR_TOKEN';
const READY_BUILD = '4f0c2a9e-8d7b-4a51-9e0e-2b6f1c3d5a77';
const FAILED_BUILD = '0b5f2c1e-7a3d-4c8e-9f61-3d2a7c9e4b10';

/** The commands of the README's code blocks: lines after a "$ " prompt, and bare `orvak` lines
 *  (a trailing backslash continues a line); the usage synopsis is no example. Each with the output
 *  shown after it and the exit code that implies: 1 when it shows an "Error: " line, else 0. */
export function readmeExamples(text) {
  const out = [];
  let inBlock = false;
  let pending = null;
  let current = null;
  for (const line of text.split('\n')) {
    if (line.startsWith('```')) {
      inBlock = !inBlock;
      current = null;
      continue;
    }
    if (!inBlock) continue;
    if (pending !== null) {
      pending += `\n${line}`;
    } else if (line.startsWith('$ ')) {
      pending = line.slice(2);
    } else if (line.startsWith('orvak ') && !line.includes('[command]')) {
      pending = line;
    } else {
      if (current) {
        if (line.startsWith('Error: ')) current.code = 1;
        current.shown += `${line}\n`;
      }
      continue;
    }
    if (!pending.endsWith('\\')) {
      current = { command: pending, code: 0, shown: '' };
      out.push(current);
      pending = null;
    }
  }
  return out;
}

// What differs from one run to the next: the IDs the platform makes and the times.
const VOLATILE = /^(createdAt|updatedAt)(Raw)?$|Seconds$/;

/** Asserts that a document printed has the members of the one shown, in the same order, with the
 *  same values except the run's own times (and a new build's ID). */
function assertSameDocument(shown, printed, where) {
  if (Array.isArray(shown)) {
    assert.ok(Array.isArray(printed), where);
    shown.forEach((item, i) => assertSameDocument(item, printed[i], `${where}[${i}]`));
    return;
  }
  if (shown !== null && typeof shown === 'object') {
    assert.deepEqual(Object.keys(printed ?? {}), Object.keys(shown), where);
    for (const key of Object.keys(shown)) {
      if (VOLATILE.test(key)) continue;
      if (key === 'buildId' && 'files' in shown && 'bytes' in shown) continue;  // a new upload's build
      assertSameDocument(shown[key], printed[key], `${where}.${key}`);
    }
    return;
  }
  assert.equal(printed, shown, where);
}

/** The lines of the manual page's EXAMPLES section, roff escapes undone. */
export function manPageExamples(roff) {
  const section = roff.split('.SH EXAMPLES\n.nf\n')[1]?.split('\n.fi')[0];
  assert.ok(section, 'the manual page has an EXAMPLES section');
  return section.split('\n').filter(Boolean).map((l) => l.replace(/\\-/g, '-').replace(/\\\\/g, '\\'));
}

describe('the examples of the README and the manual page', () => {
  let bed;
  let ws;
  let env;
  before(async () => {
    bed = await startBed({ token: TOKEN });
    for (const [id, status, version] of [[READY_BUILD, 'ready', '1.2.3'], [FAILED_BUILD, 'failed', '1.2.4']]) {
      await control(bed, '/builds', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ id, status, gameVersionId: GAME_ID, gameVersion: version, sdkVersion: '4.0.21',
          basePath: 'Windows', execPath: 'game.exe' }),
      });
    }
    ws = workspace();
    // The build of the README's documents: 2,000 + 5,000 + 300 bytes.
    for (const dir of ['builds', 'PackagedBuilds/Windows']) {
      ws.write(`${dir}/game.exe`, 'MZ'.repeat(1000));
      ws.write(`${dir}/Data/level1.pak`, 'x'.repeat(5000));
      ws.write(`${dir}/game.pdb`, 'p'.repeat(300));
    }
    ws.write('orvak.json', `{ "game_id": "${GAME_ID}" }\n`);
    // `orvak` on the PATH is the build under test.
    mkdirSync(join(ws.dir, 'bin'));
    symlinkSync(ORVAK, join(ws.dir, 'bin', 'orvak'));
    env = {
      PATH: `${join(ws.dir, 'bin')}:${process.env.PATH}`, HOME: ws.home, LANG: 'C.UTF-8', TZ: 'UTC',
      ORVAK_API_BASE_URL: bed.apiBaseUrl, ORVAK_CLOUD_BUILDS_URL: bed.cloudBuildsUrl,
      // Polls pause a twentieth of --interval (the lines still say the real one).
      ORVAK_TEST_TIME_SCALE: '0.05',
    };
    // The examples start where a user starts: by saving the token.
    assert.equal((await sh(`orvak auth set-token --access-token ${TOKEN}`)).code, 0);
  });
  after(async () => {
    await bed.close();
    ws.remove();
  });

  function sh(command) {
    return new Promise((done) => {
      exec(command, { cwd: ws.work, env, shell: '/bin/bash', timeout: 60_000 },
        (error, stdout, stderr) => done({ code: error ? (error.code ?? 1) : 0, stdout, stderr }));
    });
  }

  async function runsAsWritten(examples) {
    assert.ok(examples.length > 0);
    for (const { command, code, shown } of examples) {
      const run = await sh(command);
      // A JSON document shown is what a run prints, up to its times and new IDs; one with an
      // "error" is a failure's.
      const document = shown?.startsWith('{') ? JSON.parse(shown) : null;
      assert.equal(run.code, document?.error ? 1 : code, `${command}\n${run.stdout}${run.stderr}`);
      if (document) assertSameDocument(document, JSON.parse(run.stdout), command);
    }
  }

  // First, while the test bed holds only the two builds they name.
  test('docs/JSON.md\'s', async () => {
    const examples = readmeExamples(readFileSync(join(ROOT, 'docs', 'JSON.md'), 'utf8'));
    assert.ok(examples.some((e) => e.command.includes('--dry-run')), JSON.stringify(examples));
    await runsAsWritten(examples);
  });

  test('the README\'s', async () => {
    const examples = readmeExamples(readFileSync(join(ROOT, 'README.md'), 'utf8'));
    assert.ok(examples.some((e) => e.command.includes('builds upload')), JSON.stringify(examples));
    assert.ok(examples.some((e) => e.code === 1), 'a mistake shown with its Error line');
    await runsAsWritten(examples);
  });

  test('the manual page\'s, which are the help texts\'', async () => {
    const examples = manPageExamples(readFileSync(join(ROOT, 'build', 'man', 'orvak.1'), 'utf8'));
    await runsAsWritten(examples.map((command) => ({ command, code: 0 })));
  });
});
