// Small helpers shared by the platform service and the storage proxy.

/** Reads the whole request body into one Buffer. */
export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/** Reads and throws away the rest of a request body; resolves with its length. */
export function drainBody(req) {
  return new Promise((resolve) => {
    let length = 0;
    const done = () => resolve(length);
    if (req.readableEnded) {
      done();
      return;
    }
    req.on('data', (chunk) => {
      length += chunk.length;
    });
    req.on('end', done);
    req.on('error', done);
    req.on('close', done);
    req.resume();
  });
}

export function sendJson(res, status, value) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, {
    'Content-Type': 'application/json',
    'Content-Length': body.length,
  });
  res.end(body);
}

export function sendText(res, status, text) {
  const body = Buffer.from(text);
  res.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': body.length,
  });
  res.end(body);
}

export function sendEmpty(res, status) {
  res.writeHead(status, { 'Content-Length': 0 });
  res.end();
}

function escapeXml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

/** The XML error document object storage answers with. */
export function s3ErrorXml(code, message, extra = {}) {
  const fields = Object.entries(extra)
    .map(([name, value]) => `<${name}>${escapeXml(value)}</${name}>`)
    .join('');
  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<Error><Code>${escapeXml(code)}</Code><Message>${escapeXml(message)}</Message>` +
    `${fields}</Error>`
  );
}

export function sendS3Error(res, status, code, message, extra, headers = {}) {
  const body = Buffer.from(s3ErrorXml(code, message, extra));
  res.writeHead(status, {
    'Content-Type': 'application/xml',
    'Content-Length': body.length,
    ...headers,
  });
  res.end(body);
}

/** Sends an answer given by a fault rule: an object becomes JSON, anything else text. */
export function sendFaultAnswer(res, status, body) {
  if (body !== undefined && body !== null && typeof body === 'object') {
    sendJson(res, status, body);
  } else {
    sendText(res, status, body === undefined || body === null ? '' : String(body));
  }
}

export function isLoopback(address) {
  if (!address) return false;
  return (
    address === '::1' ||
    address.startsWith('127.') ||
    address.startsWith('::ffff:127.')
  );
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
