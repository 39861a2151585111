// A discard sink for throughput benchmarks: it reads every request body and throws it away.
// It speaks just enough of two protocols to let each client run its normal upload:
//  - the Orvak platform as orvak uses it (session exchange, build creation, registration,
//    upload parameters and multipart endpoints of the cloud-builds service, upload-done), with
//    "presigned" URLs that point back at the sink;
//  - the S3 API as `aws s3 cp` and `rclone copy` use it (PUT object, multipart create, part,
//    complete, an empty bucket listing, HEAD 404).
// Usage: node discard_sink.mjs [port]   (prints SINK_URL=http://127.0.0.1:<port>)
import http from 'node:http';
import { randomUUID } from 'node:crypto';

const port = Number(process.argv[2] ?? 0);
let nextUpload = 0;

function json(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

function xml(res, status, body) {
  res.writeHead(status, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

const server = http.createServer((req, res) => {
  let size = 0;
  req.on('data', (chunk) => { size += chunk.length; });
  req.on('end', () => {
    const url = new URL(req.url, 'http://sink');
    const base = `http://127.0.0.1:${server.address().port}`;
    const p = url.pathname;
    // The Orvak platform.
    if (p.endsWith('/authentication/cli')) return json(res, 200, { sessionToken: `sink-session-${randomUUID()}` });
    if (req.method === 'POST' && p.endsWith('/korrin-server/game-builds')) return json(res, 201, { buildId: randomUUID() });
    if (p.includes('/cloud-builds/register-build-files') || p.includes('/cloud-builds/upload-')) return json(res, 200, {});
    if (p.endsWith('/cloud-builds/s3/params')) {
      const key = `${url.searchParams.get('metadata[buildId]')}/${url.searchParams.get('metadata[relativePath]')}`;
      return json(res, 200, { method: 'PUT', url: `${base}/store/${encodeURIComponent(key)}?X-Amz-Signature=sink`, fields: {} });
    }
    if (req.method === 'POST' && p.endsWith('/cloud-builds/s3/multipart')) {
      return json(res, 200, { uploadId: `up-${++nextUpload}`, key: 'k' });
    }
    const part = p.match(/\/cloud-builds\/s3\/multipart\/([^/]+)\/(\d+)$/);
    if (part) return json(res, 200, { url: `${base}/part/${part[1]}/${part[2]}?X-Amz-Signature=sink` });
    if (/\/cloud-builds\/s3\/multipart\/[^/]+\/complete$/.test(p)) return json(res, 200, {});
    // The S3 API.
    if (req.method === 'PUT') {
      res.writeHead(200, { etag: `"${size.toString(16).padStart(32, '0')}"`, 'content-length': 0 });
      return res.end();
    }
    if (req.method === 'POST' && url.searchParams.has('uploads')) {
      return xml(res, 200, `<?xml version="1.0" encoding="UTF-8"?><InitiateMultipartUploadResult><Bucket>b</Bucket><Key>${p.slice(1)}</Key><UploadId>up-${++nextUpload}</UploadId></InitiateMultipartUploadResult>`);
    }
    if (req.method === 'POST' && url.searchParams.has('uploadId')) {
      return xml(res, 200, `<?xml version="1.0" encoding="UTF-8"?><CompleteMultipartUploadResult><Location>${base}${p}</Location><Bucket>b</Bucket><Key>${p.slice(1)}</Key><ETag>"sink"</ETag></CompleteMultipartUploadResult>`);
    }
    if (req.method === 'GET' && (url.searchParams.has('list-type') || url.searchParams.has('prefix') || p.split('/').filter(Boolean).length === 1)) {
      return xml(res, 200, '<?xml version="1.0" encoding="UTF-8"?><ListBucketResult><Name>b</Name><KeyCount>0</KeyCount><MaxKeys>1000</MaxKeys><IsTruncated>false</IsTruncated></ListBucketResult>');
    }
    res.writeHead(404, { 'content-length': 0 });
    res.end();
  });
});
server.keepAliveTimeout = 65_000;
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`SINK_URL=http://127.0.0.1:${server.address().port}\n`);
});
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => server.close(() => process.exit(0)));
