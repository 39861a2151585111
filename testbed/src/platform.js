// The platform service: one HTTP server answering the session exchange, the
// builds API, the cloud-builds service and (optionally) the control endpoint.

import { randomBytes } from 'node:crypto';
import http from 'node:http';
import https from 'node:https';

import { RequestError } from './builds.js';
import { buildsApiRoutes } from './builds-api.js';
import { cloudBuildsRoutes } from './cloud-builds.js';
import { controlRoutes } from './control.js';
import {
  drainBody,
  isLoopback,
  readBody,
  sendFaultAnswer,
  sendJson,
  sendText,
  sleep,
} from './http-util.js';
import { Recorder } from './recorder.js';

export const API_PREFIX = '/api/v3';
export const CLOUD_PREFIX = '/cloud-builds';
export const CONTROL_PREFIX = '/__control';

const AREAS = [
  { prefix: `${API_PREFIX}/korrin-server`, routes: buildsApiRoutes, session: true },
  { prefix: CLOUD_PREFIX, routes: cloudBuildsRoutes, session: true },
];

function stripPrefix(path, prefix) {
  if (path === prefix) return '';
  if (path.startsWith(`${prefix}/`)) return path.slice(prefix.length);
  return null;
}

export class Platform {
  constructor({ accessToken, builds, store, recorder, faults, control, log, sessionLifetimeMs = 0, tls = null }) {
    this.accessToken = accessToken;
    // 0: sessions never expire; otherwise a session token older than this is answered 401.
    this.sessionLifetimeMs = sessionLifetimeMs;
    this.tls = tls;
    this.builds = builds;
    this.store = store;
    this.recorder = recorder;
    this.faults = faults;
    this.control = control;
    this.log = log;
    this.sessions = new Map(); // session token -> time it was handed out
    const handler = (req, res) => {
      this.handle(req, res).catch((err) => {
        this.log(`platform: ${req.method} ${req.url}: ${err.stack || err.message}`);
        if (!res.headersSent) sendJson(res, 500, { message: err.message });
        else res.destroy();
      });
    };
    // With `tls` ({cert, key} in PEM) the platform is served over HTTPS.
    this.server = tls ? https.createServer({ cert: tls.cert, key: tls.key }, handler) : http.createServer(handler);
    // Idle connections outlive the clients' own idle limit (30 s).
    this.server.keepAliveTimeout = 65_000;
  }

  async listen(port) {
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', resolve);
    });
    this.port = this.server.address().port;
    this.url = `${this.tls ? 'https' : 'http'}://127.0.0.1:${this.port}`;
  }

  async close() {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }

  async handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const controlPath = this.control ? stripPrefix(url.pathname, CONTROL_PREFIX) : null;
    if (controlPath !== null) {
      if (!isLoopback(req.socket.remoteAddress)) {
        sendText(res, 403, 'control endpoint is for loopback clients only');
        return;
      }
      const body = await readBody(req);
      await this.route(controlRoutes, controlPath, this.context(req, res, url, body));
      return;
    }

    const entry = this.recorder.start('platform', req);
    res.on('finish', () => {
      entry.status = res.statusCode;
      if (entry.outcome === 'pending') entry.outcome = 'answered';
    });
    res.on('close', () => this.log(`platform: ${req.method} ${req.url} -> ${entry.status ?? entry.outcome}`));

    const action = this.faults.take('platform', req.method, req.url);
    if (action?.delayMs) await sleep(action.delayMs);
    if (action?.drop === 'before-response') {
      entry.bodyLength = await drainBody(req);
      entry.outcome = 'dropped-before-response';
      req.socket.destroy();
      return;
    }
    if (action?.status !== undefined) {
      entry.bodyLength = await drainBody(req);
      entry.outcome = 'fault-status';
      for (const [name, value] of Object.entries(action.headers ?? {})) res.setHeader(name, value);
      sendFaultAnswer(res, action.status, action.body);
      return;
    }

    const body = await readBody(req);
    Recorder.keepBody(entry, body);
    const ctx = this.context(req, res, url, body);

    if (url.pathname === `${API_PREFIX}/authentication/cli`) {
      this.exchangeSession(ctx);
      return;
    }
    for (const area of AREAS) {
      const path = stripPrefix(url.pathname, area.prefix);
      if (path === null) continue;
      if (area.session && !this.hasSession(req)) {
        sendText(res, 401, 'unauthorized: a valid session token is required');
        return;
      }
      await this.route(area.routes, path, ctx);
      return;
    }
    sendJson(res, 404, { message: `no such endpoint: ${url.pathname}` });
  }

  context(req, res, url, body) {
    return {
      req,
      res,
      url,
      body,
      builds: this.builds,
      store: this.store,
      recorder: this.recorder,
      faults: this.faults,
      platform: this,
      log: this.log,
      json() {
        const text = body.toString('utf8');
        if (text.trim() === '') return undefined;
        try {
          return JSON.parse(text);
        } catch {
          throw new RequestError('request body is not valid JSON');
        }
      },
    };
  }

  async route(routes, path, ctx) {
    let pathMatched = false;
    for (const route of routes) {
      const match = route.pattern.exec(path);
      if (!match) continue;
      pathMatched = true;
      if (route.method !== ctx.req.method) continue;
      let params;
      try {
        params = match.slice(1).map(decodeURIComponent);
      } catch {
        sendJson(ctx.res, 400, { message: 'malformed path' });
        return;
      }
      try {
        await route.handler(ctx, ...params);
      } catch (err) {
        if (!(err instanceof RequestError)) throw err;
        sendJson(ctx.res, 400, { message: err.message });
      }
      return;
    }
    if (pathMatched) sendJson(ctx.res, 405, { message: `method ${ctx.req.method} not allowed` });
    else sendJson(ctx.res, 404, { message: `no such endpoint: ${ctx.url.pathname}` });
  }

  exchangeSession(ctx) {
    if (ctx.req.method !== 'GET') {
      sendJson(ctx.res, 405, { message: `method ${ctx.req.method} not allowed` });
      return;
    }
    if (ctx.req.headers.authorization !== `Bearer ${this.accessToken}`) {
      sendText(ctx.res, 401, 'invalid access token');
      return;
    }
    const sessionToken = `sess_${randomBytes(24).toString('hex')}`;
    this.sessions.set(sessionToken, Date.now());
    sendJson(ctx.res, 200, { sessionToken });
  }

  hasSession(req) {
    const match = /^Bearer (.+)$/.exec(req.headers.authorization || '');
    if (!match || !this.sessions.has(match[1])) return false;
    if (this.sessionLifetimeMs > 0 && Date.now() - this.sessions.get(match[1]) > this.sessionLifetimeMs) {
      this.sessions.delete(match[1]);
      return false;
    }
    return true;
  }
}
