// The recording proxy in front of the object store. Presigned URLs point here;
// each request is forwarded unchanged (same Host header, body streamed) so its
// signature stays valid, unless a fault rule or the chunked-PUT check answers
// it first.

import http from 'node:http';

import { drainBody, sendFaultAnswer, sendS3Error, sleep } from './http-util.js';

const HOP_BY_HOP = new Set(['connection', 'keep-alive']);

/** The store's answer headers without those that belong to the store connection. */
function endToEndHeaders(rawHeaders) {
  const out = [];
  for (let i = 0; i < rawHeaders.length; i += 2) {
    if (!HOP_BY_HOP.has(rawHeaders[i].toLowerCase())) out.push(rawHeaders[i], rawHeaders[i + 1]);
  }
  return out;
}

function hasChunkedCoding(req) {
  return /\bchunked\b/i.test(req.headers['transfer-encoding'] || '');
}

export class StoreProxy {
  constructor({ storePort, recorder, faults, log }) {
    this.storePort = storePort;
    this.recorder = recorder;
    this.faults = faults;
    this.log = log;
    this.server = http.createServer((req, res) => {
      this.handle(req, res).catch((err) => {
        this.log(`proxy: ${req.method} ${req.url}: ${err.message}`);
        if (!res.headersSent) sendS3Error(res, 502, 'InternalError', err.message);
        else res.destroy();
      });
    });
    // Idle connections outlive the clients' own idle limit (30 s), and large
    // uploads are not cut by a request time limit.
    this.server.keepAliveTimeout = 65_000;
    this.server.requestTimeout = 0;
  }

  async listen(port) {
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', resolve);
    });
    this.port = this.server.address().port;
    this.url = `http://127.0.0.1:${this.port}`;
  }

  async close() {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }

  async handle(req, res) {
    const entry = this.recorder.start('store', req);
    res.on('finish', () => {
      entry.status = res.statusCode;
      if (entry.outcome === 'pending') entry.outcome = 'answered';
    });
    res.on('close', () => this.log(`store: ${req.method} ${entry.path} -> ${entry.status ?? entry.outcome}`));

    const action = this.faults.take('store', req.method, req.url);
    if (action?.delayMs) await sleep(action.delayMs);
    // Counted from here on: a 'data' listener starts the flow of the body, so
    // it is added only once something consumes it (right below, same tick).
    req.on('data', (chunk) => {
      entry.bodyLength += chunk.length;
    });

    if (action?.drop === 'before-response') {
      await drainBody(req);
      entry.outcome = 'dropped-before-response';
      req.socket.destroy();
      return;
    }
    if (action?.drop === 'mid-body') {
      await this.dropMidBody(req, entry);
      return;
    }
    if (action?.status !== undefined) {
      await drainBody(req);
      entry.outcome = 'fault-status';
      sendFaultAnswer(res, action.status, action.body);
      return;
    }

    // Object storage refuses a streamed upload of unknown length.
    if (req.method === 'PUT' && hasChunkedCoding(req) && req.headers['content-length'] === undefined) {
      entry.outcome = 'refused-chunked';
      req.resume();
      sendS3Error(res, 411, 'MissingContentLength', 'You must provide the Content-Length HTTP header.', {}, {
        Connection: 'close',
      });
      return;
    }

    await this.forward(req, res, entry);
  }

  /** Reads about half of the declared body (or one chunk), then cuts the connection. */
  dropMidBody(req, entry) {
    const declared = Number(req.headers['content-length']);
    const half = Number.isFinite(declared) && declared > 0 ? Math.ceil(declared / 2) : 1;
    return new Promise((resolve) => {
      let seen = 0;
      const cut = () => {
        entry.outcome = 'dropped-mid-body';
        req.socket.destroy();
        resolve();
      };
      req.on('data', (chunk) => {
        seen += chunk.length;
        if (seen >= half) cut();
      });
      req.on('end', cut);
      req.on('error', resolve);
    });
  }

  forward(req, res, entry) {
    return new Promise((resolve, reject) => {
      const upstream = http.request({
        host: '127.0.0.1',
        port: this.storePort,
        method: req.method,
        path: req.url,
        // A fresh connection per request (a pooled one may be closed by the
        // store just as it is reused); Connection is hop-by-hop and unsigned.
        headers: { ...req.headers, connection: 'close' },
        agent: false,
      });
      upstream.on('response', (answer) => {
        entry.outcome = 'forwarded';
        res.writeHead(answer.statusCode, answer.statusMessage, endToEndHeaders(answer.rawHeaders));
        answer.pipe(res);
        answer.on('end', resolve);
        answer.on('error', reject);
      });
      upstream.on('error', (err) => {
        entry.outcome = 'store-error';
        reject(err);
      });
      // A client that goes away takes the upstream request with it.
      res.on('close', () => {
        if (!res.writableFinished) upstream.destroy();
      });
      req.pipe(upstream);
    });
  }
}
