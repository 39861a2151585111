// The S3-compatible object store (s3rver on a temporary directory) and the
// SDK clients the platform uses to talk to it.

import { createHash } from 'node:crypto';
import { mkdtemp, readdir, readFile, rm, stat } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import {
  CompleteMultipartUploadCommand,
  CreateMultipartUploadCommand,
  GetObjectCommand,
  PutObjectCommand,
  S3Client,
  UploadPartCommand,
} from '@aws-sdk/client-s3';
import { Crc64Nvme } from '@aws-sdk/crc64-nvme';
import { getSignedUrl } from '@aws-sdk/s3-request-presigner';

const require = createRequire(import.meta.url);
const S3rver = require('@20minutes/s3rver');

export const BUCKET = 'orvak-builds';
// s3rver's built-in account.
export const STORE_CREDENTIALS = { accessKeyId: 'S3RVER', secretAccessKey: 'S3RVER' };
export const PRESIGN_EXPIRES_SECONDS = 3600;

function makeClient(endpoint) {
  const client = new S3Client({
    endpoint,
    region: 'us-east-1',
    forcePathStyle: true,
    credentials: STORE_CREDENTIALS,
    requestChecksumCalculation: 'WHEN_REQUIRED',
    responseChecksumValidation: 'WHEN_REQUIRED',
    maxAttempts: 1,
  });
  // The SDK addresses the bucket itself as "/bucket/", while s3rver signs and
  // routes it as "/bucket"; drop the slash before the request is signed.
  client.middlewareStack.add(
    (next) => async (args) => {
      if (args.request.path === `/${BUCKET}/`) args.request.path = `/${BUCKET}`;
      return next(args);
    },
    { step: 'build', name: 'bucketPathWithoutSlash' },
  );
  return client;
}

/** Size, SHA-256 (hex) and CRC-64/NVME (base64 of the big-endian value) of a byte stream. */
export async function digestStream(stream) {
  const sha256 = createHash('sha256');
  const crc = new Crc64Nvme();
  let size = 0;
  for await (const chunk of stream) {
    size += chunk.length;
    sha256.update(chunk);
    crc.update(chunk);
  }
  return {
    size,
    sha256: sha256.digest('hex'),
    crc64nvme: Buffer.from(await crc.digest()).toString('base64'),
  };
}

export class Store {
  /** Starts s3rver on 127.0.0.1 with a fresh directory holding one bucket. */
  static async start({ port = 0 } = {}) {
    const directory = await mkdtemp(path.join(os.tmpdir(), 'orvak-testbed-'));
    const server = new S3rver({
      address: '127.0.0.1',
      port,
      directory,
      silent: true,
      vhostBuckets: false,
      configureBuckets: [{ name: BUCKET }],
    });
    try {
      const address = await server.run();
      return new Store(server, directory, address.port);
    } catch (err) {
      await rm(directory, { recursive: true, force: true });
      throw err;
    }
  }

  constructor(server, directory, port) {
    this.server = server;
    this.directory = directory;
    this.port = port;
    this.url = `http://127.0.0.1:${port}`;
    // The platform's own calls go straight to the store; presigned URLs are
    // made for the proxy (see usePresignEndpoint).
    this.client = makeClient(this.url);
    this.bucket = BUCKET;
    this.presignClient = null;
    this.presignEndpoint = null;
  }

  usePresignEndpoint(endpoint) {
    this.presignClient = makeClient(endpoint);
    this.presignEndpoint = endpoint;
  }

  /** A presigned single PUT whose Content-Type is part of the signature. */
  presignPut(key, contentType) {
    const command = new PutObjectCommand({ Bucket: BUCKET, Key: key, ContentType: contentType });
    return getSignedUrl(this.presignClient, command, {
      expiresIn: PRESIGN_EXPIRES_SECONDS,
      signableHeaders: new Set(['content-type']),
    });
  }

  presignPart(key, uploadId, partNumber) {
    const command = new UploadPartCommand({
      Bucket: BUCKET,
      Key: key,
      UploadId: uploadId,
      PartNumber: partNumber,
    });
    return getSignedUrl(this.presignClient, command, { expiresIn: PRESIGN_EXPIRES_SECONDS });
  }

  async createMultipart(key, contentType) {
    const out = await this.client.send(
      new CreateMultipartUploadCommand({ Bucket: BUCKET, Key: key, ContentType: contentType }),
    );
    return out.UploadId;
  }

  async completeMultipart(key, uploadId, parts) {
    const out = await this.client.send(
      new CompleteMultipartUploadCommand({
        Bucket: BUCKET,
        Key: key,
        UploadId: uploadId,
        MultipartUpload: {
          Parts: parts.map((p) => ({ PartNumber: p.partNumber, ETag: `"${p.etag}"` })),
        },
      }),
    );
    return out.ETag;
  }

  /**
   * The parts the store holds for an open multipart upload: part number, size
   * and the ETag it answered (without quotes). s3rver has no ListParts call,
   * so this reads its upload folder; a part counts once its ETag is written.
   */
  async listParts(uploadId) {
    const folder = path.join(this.directory, BUCKET, '._S3rver_uploads', uploadId);
    let names;
    try {
      names = await readdir(folder);
    } catch (err) {
      if (err.code === 'ENOENT') return [];
      throw err;
    }
    const parts = [];
    for (const name of names) {
      if (!/^\d+$/.test(name) || !names.includes(`${name}.md5`)) continue;
      const [info, md5] = await Promise.all([
        stat(path.join(folder, name)),
        readFile(path.join(folder, `${name}.md5`), 'utf8'),
      ]);
      parts.push({ partNumber: Number(name), size: info.size, etag: md5.trim() });
    }
    return parts.sort((a, b) => a.partNumber - b.partNumber);
  }

  /** Size and digests of a stored object, or null when there is none. */
  async digestObject(key) {
    try {
      const out = await this.client.send(new GetObjectCommand({ Bucket: BUCKET, Key: key }));
      return await digestStream(out.Body);
    } catch (err) {
      if (err.name === 'NoSuchKey' || err.$metadata?.httpStatusCode === 404) return null;
      throw err;
    }
  }

  async listKeys(prefix) {
    // Read from the store's own index rather than through ListObjects: s3rver writes keys into
    // its XML answer without escaping them, so a key holding "&" or "<" would vanish from it.
    return (await this.listSizes(prefix)).map((o) => o.key);
  }

  /**
   * Keys and sizes of the stored objects, read from the store's folder one file at a time
   * (s3rver's own listing opens every object's metadata at once and runs out of file
   * descriptors for thousands of objects).
   */
  async listSizes(prefix = '') {
    const bucketDir = path.join(this.directory, BUCKET);
    const suffix = '._S3rver_object';
    const names = await readdir(bucketDir, { recursive: true });
    const out = [];
    for (const name of names.sort()) {
      if (!name.endsWith(suffix) || name.startsWith('._S3rver')) continue;
      const key = name.slice(0, -suffix.length).split(path.sep).join('/');
      if (!key.startsWith(prefix)) continue;
      out.push({ key, size: (await stat(path.join(bucketDir, name))).size });
    }
    return out;
  }

  async close() {
    this.client.destroy();
    this.presignClient?.destroy();
    if (this.server.httpServer) {
      this.server.httpServer.closeAllConnections?.();
      await this.server.close();
    }
    await rm(this.directory, { recursive: true, force: true });
  }
}
