// Starts the test bed as a child process (node src/main.js --control --quiet)
// on ephemeral ports, reads the lines it prints and offers small clients for
// the platform and the control endpoint. stop() ends it with SIGTERM.

import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const MAIN = fileURLToPath(new URL('../src/main.js', import.meta.url));
const START_TIMEOUT_MS = 20_000;

export async function startTestbedProcess(extraArgs = []) {
  const child = spawn(process.execPath, [MAIN, '--control', '--quiet', ...extraArgs], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

  const vars = await new Promise((resolve, reject) => {
    let stdout = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`test bed did not start in time; stderr: ${stderr}`));
    }, START_TIMEOUT_MS);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      if (!stdout.split('\n').includes('TESTBED_READY')) return;
      clearTimeout(timer);
      const found = {};
      for (const line of stdout.split('\n')) {
        const at = line.indexOf('=');
        if (at > 0) found[line.slice(0, at)] = line.slice(at + 1);
      }
      resolve(found);
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`test bed exited early (${code ?? signal}); stderr: ${stderr}`));
    });
  });

  return new TestbedProcess(child, exited, vars, () => stderr);
}

class TestbedProcess {
  constructor(child, exited, vars, stderr) {
    this.child = child;
    this.exited = exited;
    this.vars = vars;
    this.stderr = stderr;
    this.apiBaseUrl = vars.ORVAK_API_BASE_URL;
    this.cloudBuildsUrl = vars.ORVAK_CLOUD_BUILDS_URL;
    this.accessToken = vars.ORVAK_ACCESS_TOKEN;
    this.controlUrl = vars.ORVAK_TESTBED_CONTROL;
  }

  /** Sends SIGTERM and resolves with the exit {code, signal}. */
  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    return this.exited;
  }

  async session() {
    const res = await fetch(`${this.apiBaseUrl}/authentication/cli`, {
      headers: { Authorization: `Bearer ${this.accessToken}` },
    });
    if (res.status !== 200) throw new Error(`session exchange answered ${res.status}`);
    return (await res.json()).sessionToken;
  }

  /** Returns a client for the builds API ("api") and cloud-builds ("cloud") with a fresh session. */
  async client() {
    const token = await this.session();
    const call = (base) => async (method, path, body) => {
      const res = await fetch(`${base}${path}`, {
        method,
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
      });
      const text = await res.text();
      let json;
      try {
        json = text ? JSON.parse(text) : undefined;
      } catch {
        json = undefined;
      }
      return { status: res.status, text, json, headers: res.headers };
    };
    return { token, api: call(`${this.apiBaseUrl}/korrin-server`), cloud: call(this.cloudBuildsUrl) };
  }

  async control(method, path, body) {
    const res = await fetch(`${this.controlUrl}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, json: text ? JSON.parse(text) : undefined };
  }

  /** Polls the control endpoint until the build leaves "uploading"/"pending" or time runs out. */
  async settledBuild(buildId, timeoutMs = 10_000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const { json } = await this.control('GET', `/builds/${buildId}`);
      if (json.status !== 'pending' && json.status !== 'uploading') return json;
      if (Date.now() > deadline) throw new Error(`build ${buildId} still ${json.status}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
}
