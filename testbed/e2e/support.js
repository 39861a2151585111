// Shared pieces of the end-to-end tests: a test bed per test file, the orvak binary run the way
// a user runs it (its own HOME and working directory), and checks of what reached the store.

import { spawn } from 'node:child_process';
import { closeSync, createReadStream, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { digestStream } from '../src/store.js';
import { startTestbed } from '../src/testbed.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const ORVAK = process.env.ORVAK_BINARY ?? join(ROOT, 'build', 'orvak');
export const GAME_ID = '550e8400-e29b-41d4-a716-446655440000';

export async function startBed(options = {}) {
  return startTestbed({ control: true, quiet: true, processingDelayMs: 200, ...options });
}

/** A fresh HOME and working directory. */
export function workspace() {
  const dir = mkdtempSync(join(tmpdir(), 'orvak-e2e-'));
  mkdirSync(join(dir, 'home'));
  mkdirSync(join(dir, 'work'));
  return {
    dir,
    home: join(dir, 'home'),
    work: join(dir, 'work'),
    write(rel, content) {
      const path = join(dir, 'work', rel);
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, content);
      return path;
    },
    /** A file of `size` bytes: zeros with random blocks at its start, middle and end. */
    sparse(rel, size) {
      const path = join(dir, 'work', rel);
      mkdirSync(dirname(path), { recursive: true });
      const fd = openSync(path, 'w');
      for (const at of [0, Math.floor(size / 2), size - 4096]) writeSync(fd, randomBytesOf(4096), 0, 4096, at);
      closeSync(fd);
      return path;
    },
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function randomBytesOf(n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = (Math.random() * 256) | 0;
  return b;
}

/** Runs orvak; resolves with {code, stdout, stderr}. `onChild` gets the process as it starts. */
export function runOrvak(args, { ws, bed, token = bed?.accessToken, env = {}, timeoutMs = 120_000, onChild } = {}) {
  const childEnv = { PATH: process.env.PATH, HOME: ws.home, LANG: 'C.UTF-8', TZ: 'UTC', ...env };
  if (bed) {
    childEnv.ORVAK_API_BASE_URL = bed.apiBaseUrl;
    childEnv.ORVAK_CLOUD_BUILDS_URL = bed.cloudBuildsUrl;
  }
  if (token) childEnv.ACCESS_TOKEN = token;
  return new Promise((resolveRun, reject) => {
    const child = spawn(ORVAK, args, { cwd: ws.work, env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    onChild?.(child);
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => (stdout += c));
    child.stderr.on('data', (c) => (stderr += c));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const leak = secretIn(stdout + stderr, token);
      if (leak) reject(new Error(`orvak ${args.join(' ')} printed ${leak}:\n${stdout}${stderr}`));
      else resolveRun({ code: code ?? 128, signal, stdout, stderr });
    });
  });
}

/** What secret, if any, a run's output shows: every run of every test is checked. */
function secretIn(output, token) {
  if (token && token.length >= 8 && output.includes(token)) return 'the access token';
  if (/sess_[0-9a-f]{8,}/.test(output)) return 'a session token';
  if (/X-Amz-Signature=(?!\*\*\*)/i.test(output)) return 'a presigned signature';
  return null;
}

export function uploadArgs(localDirectory, extra = []) {
  return ['builds', 'upload', '--game-id', GAME_ID, '--exec-path', 'game.exe', '--local-directory', localDirectory,
    '--build-type', 'major', '--game-version', '1.2.3', '--sdk-version', '4.0.21', ...extra];
}

export async function control(bed, path, init) {
  const url = `${bed.controlUrl}${path}`;
  let res;
  try {
    res = await fetch(url, init);
  } catch (err) {
    // A reading or clearing call is safe to send again: under load, a pooled connection the test
    // bed had just closed can fail the first try ("fetch failed").
    const method = (init?.method ?? 'GET').toUpperCase();
    if (method !== 'GET' && method !== 'DELETE') throw err;
    res = await fetch(url, init);
  }
  const text = await res.text();
  return text ? JSON.parse(text) : null;
}

/** Clears the test bed's fault rules and its record of requests, for the next case. */
export async function resetBed(bed) {
  await control(bed, '/faults', { method: 'DELETE' });
  await control(bed, '/requests', { method: 'DELETE' });
}

export async function addFault(bed, rule) {
  const res = await fetch(`${bed.controlUrl}/faults`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(rule),
  });
  if (!res.ok) throw new Error(`fault refused: ${await res.text()}`);
}

/** The stored objects of a build, by relative path: {size, sha256, crc64nvme}. */
export async function objectsOf(bed, buildId) {
  const listing = await control(bed, `/objects?prefix=${encodeURIComponent(`${buildId}/`)}`);
  const out = {};
  for (const o of listing) out[o.key.slice(buildId.length + 1)] = o;
  return out;
}

/** Size, SHA-256 and CRC-64/NVME of a local file, as the control endpoint reports objects. */
export function describeLocal(path) {
  return digestStream(createReadStream(path));
}

/**
 * Asserts that every given object of a build is in the store byte for byte as its local file
 * (size, SHA-256, CRC-64/NVME); `rels` are paths relative to `workDir`, as the storage keys are.
 * With `exactly`, the store holds no other object of the build.
 */
export async function assertStoredWhole(assert, bed, buildId, workDir, rels, { exactly = false } = {}) {
  const objects = await objectsOf(bed, buildId);
  if (exactly) assert.deepEqual(Object.keys(objects).sort(), [...rels].sort());
  for (const rel of rels) {
    const local = await describeLocal(join(workDir, rel));
    assert.equal(objects[rel]?.size, local.size, rel);
    assert.equal(objects[rel]?.sha256, local.sha256, rel);
    assert.equal(objects[rel]?.crc64nvme, local.crc64nvme, rel);
  }
  return objects;
}

export function buildIdOf(stdout) {
  const m = stdout.match(/Build ID: {7}(\S+)/) ?? stdout.match(/Build ID: (\S+)/);
  return m ? m[1] : null;
}

/** Waits until the build leaves "pending"/"uploading". */
export async function settledBuild(bed, buildId, timeoutMs = 15_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const b = await control(bed, `/builds/${buildId}`);
    if (!['pending', 'uploading'].includes(b.status) || Date.now() > end) return b;
    await new Promise((r) => setTimeout(r, 100));
  }
}
