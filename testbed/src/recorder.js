// The log of requests seen by the platform service and the storage proxy, in
// the order they arrived.

const RECORDED_HEADERS = [
  'host',
  'authorization',
  'content-type',
  'content-length',
  'transfer-encoding',
  'user-agent',
  'connection',
  'te',
  'upgrade',
  'expect',
  'accept-encoding',
];

const MAX_RECORDED_BODY = 64 * 1024;

/**
 * Masks an Authorization value: a bearer token keeps its first 8 characters,
 * any other value its first 8 characters, followed by "...".
 */
export function maskAuthorization(value) {
  const bearer = /^Bearer (.*)$/.exec(value);
  if (bearer) return `Bearer ${bearer[1].slice(0, 8)}...`;
  return `${value.slice(0, 8)}...`;
}

function splitUrl(rawUrl) {
  const at = rawUrl.indexOf('?');
  const path = at < 0 ? rawUrl : rawUrl.slice(0, at);
  const rawQuery = at < 0 ? '' : rawUrl.slice(at + 1);
  const query = {};
  for (const [key, value] of new URLSearchParams(rawQuery)) {
    if (!(key in query)) query[key] = value;
  }
  return { path, rawQuery, query };
}

export class Recorder {
  constructor() {
    this.entries = [];
    this.nextSeq = 1;
  }

  /**
   * Starts the record of one request and returns it; the caller fills in
   * bodyLength, status and outcome as the exchange goes on.
   */
  start(target, req) {
    const headers = {};
    for (const name of RECORDED_HEADERS) {
      const value = req.headers[name];
      if (value === undefined) continue;
      headers[name] = name === 'authorization' ? maskAuthorization(value) : value;
    }
    const transferEncoding = req.headers['transfer-encoding'];
    const contentLength = req.headers['content-length'];
    const entry = {
      seq: this.nextSeq++,
      target,
      time: Date.now(),
      method: req.method,
      ...splitUrl(req.url),
      headers,
      contentLength: contentLength === undefined ? null : Number(contentLength),
      transferEncoding: transferEncoding === undefined ? null : transferEncoding,
      chunked: /\bchunked\b/i.test(transferEncoding || ''),
      bodyLength: 0,
      status: null,
      outcome: 'pending',
    };
    this.entries.push(entry);
    return entry;
  }

  /** Keeps a (possibly shortened) copy of a small text body, e.g. a JSON request. */
  static keepBody(entry, buffer) {
    entry.bodyLength = buffer.length;
    if (buffer.length > 0) {
      entry.body = buffer.subarray(0, MAX_RECORDED_BODY).toString('utf8');
    }
  }

  list() {
    return this.entries;
  }

  clear() {
    this.entries = [];
  }
}
