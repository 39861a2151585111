// A studio's network: an upload through a forward proxy that the environment names (with
// credentials, which never show), no_proxy reaching the platform directly, and a platform served
// over HTTPS with a private certificate authority, trusted only through --ca-bundle or
// ORVAK_CA_BUNDLE.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { createProxy } from 'proxy';
import { buildIdOf, control, runOrvak, startBed, uploadArgs, workspace } from './support.js';

const FILES = ['game.exe', 'Data/a.pak', 'Data/b.pak'];

function writeGame(ws) {
  ws.write('Game/game.exe', 'MZ executable');
  ws.write('Game/Data/a.pak', 'a'.repeat(5000));
  ws.write('Game/Data/b.pak', 'b'.repeat(7000));
}

describe('a forward proxy', () => {
  let bed;
  let ws;
  let proxy;
  let relayed = 0;
  let refusedCredentials = 0;
  before(async () => {
    bed = await startBed();
    ws = workspace();
    writeGame(ws);
    proxy = createProxy(http.createServer());
    const expected = `Basic ${Buffer.from('studio:s3cret pass').toString('base64')}`;
    proxy.authenticate = (req) => {
      const ok = req.headers['proxy-authorization'] === expected;
      if (ok) relayed += 1;
      else refusedCredentials += 1;
      return ok;
    };
    await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  });
  after(async () => {
    proxy.closeAllConnections?.();
    await new Promise((resolve) => proxy.close(resolve));
    await bed.close();
    ws.remove();
  });

  test('an upload goes through the proxy: every request relayed, its credentials never shown', async () => {
    await control(bed, '/requests', { method: 'DELETE' });
    const proxyUrl = `http://studio:s3cret%20pass@127.0.0.1:${proxy.address().port}`;
    const run = await runOrvak([...uploadArgs('Game'), '--verbose'], { ws, bed, env: { http_proxy: proxyUrl } });
    assert.equal(run.code, 0, run.stderr);
    const received = await control(bed, '/requests');
    assert.ok(received.length >= 8, `${received.length} requests`);
    assert.equal(relayed, received.length, 'the proxy relayed every request the platform and the store received');
    assert.equal(refusedCredentials, 0);
    assert.match(run.stdout, new RegExp(`Request to http://127\\.0\\.0\\.1:\\d+ goes through proxy http://\\*\\*\\*@127\\.0\\.0\\.1:${proxy.address().port}\n`));
    assert.doesNotMatch(run.stdout + run.stderr, /s3cret/);
    assert.ok(buildIdOf(run.stdout));
  });

  test('no_proxy naming the host (in capitals) reaches it directly', async () => {
    const before = relayed + refusedCredentials;
    const run = await runOrvak(uploadArgs('Game'), {
      ws,
      bed,
      env: { HTTP_PROXY: `http://127.0.0.1:${proxy.address().port}`, NO_PROXY: 'example.com, 127.0.0.1' },
    });
    assert.equal(run.code, 0, run.stderr);
    assert.equal(relayed + refusedCredentials, before);
  });
});

describe('a platform behind a private certificate authority', () => {
  let bed;
  let ws;
  let caFile;
  before(async () => {
    ws = workspace();
    writeGame(ws);
    const dir = ws.dir;
    const openssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
      '-subj', '/CN=Studio Test CA', '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
    writeFileSync(join(dir, 'server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
    openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem',
      '-days', '2', '-extfile', 'server.ext');
    caFile = join(dir, 'ca.pem');
    bed = await startBed({ tls: { cert: readFileSync(join(dir, 'server.pem')), key: readFileSync(join(dir, 'server.key')) } });
  });
  after(async () => {
    await bed?.close();
    ws.remove();
  });

  function status(run) {
    return bed.platform.builds.get(buildIdOf(run.stdout))?.status;
  }

  test('without the CA the certificate failure says what to do; nothing is created', async () => {
    const run = await runOrvak(uploadArgs('Game'), { ws, bed });
    assert.equal(run.code, 1);
    assert.match(run.stderr, /^Error: complete upload failed: failed to create build: upload request failed: the platform's TLS certificate could not be verified: failed to make authentication request: Get "https:\/\/127\.0\.0\.1:\d+\/api\/v3\/authentication\/cli": .*certificate.*\. If the platform uses a private certificate authority, name its PEM file with --ca-bundle FILE or the ORVAK_CA_BUNDLE environment variable, or add it to the system's certificate store\n$/);
    assert.doesNotMatch(run.stderr, /authentication required/);
    assert.equal(bed.platform.builds.builds.size, 0);
  });

  test('with --ca-bundle or ORVAK_CA_BUNDLE the upload arrives', async () => {
    const flagged = await runOrvak(['--ca-bundle', caFile, ...uploadArgs('Game')], { ws, bed });
    assert.equal(flagged.code, 0, flagged.stderr);
    assert.ok(['pending', 'ready'].includes(status(flagged)), status(flagged));
    const fromVariable = await runOrvak(uploadArgs('Game'), { ws, bed, env: { ORVAK_CA_BUNDLE: caFile } });
    assert.equal(fromVariable.code, 0, fromVariable.stderr);
    assert.ok(['pending', 'ready'].includes(status(fromVariable)));
  });

  test('a CA bundle that is not a PEM file stops the run before anything is sent', async () => {
    const notPem = ws.write('not-a-bundle.txt', 'hello');
    const before = bed.platform.builds.builds.size;
    const run = await runOrvak(['--ca-bundle', notPem, ...uploadArgs('Game')], { ws, bed });
    assert.equal(run.code, 1);
    assert.equal(run.stderr, `Error: complete upload failed: the CA bundle "${notPem}" holds no PEM certificate (a block beginning "-----BEGIN CERTIFICATE-----"): name a PEM file of certificate authorities\n`);
    assert.equal(bed.platform.builds.builds.size, before);
  });
});
