// The cloud-builds service (below {cloud}): file registration, presigned
// storage targets, brokered multipart uploads and the end-of-upload marks.

import { sendJson, sendS3Error } from './http-util.js';
import { objectKey, parseRegistration, RequestError } from './builds.js';
import { checkCompletion, parseCompletionParts } from './multipart.js';

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function requireText(value, name) {
  if (typeof value !== 'string' || value === '') throw new RequestError(`${name} is required`);
  return value;
}

/** Finds the build or answers 404 and returns undefined. */
function knownBuild(ctx, buildId) {
  const build = ctx.builds.get(buildId);
  if (!build) sendJson(ctx.res, 404, { message: `build ${buildId} not found` });
  return build;
}

function registerBuildFiles(ctx) {
  const { buildId, files } = parseRegistration(ctx.json());
  const build = knownBuild(ctx, buildId);
  if (!build) return;
  ctx.builds.registerFiles(build, files);
  ctx.log(`build ${buildId}: ${files.length} files registered`);
  sendJson(ctx.res, 200, { buildId, registered: files.length });
}

async function uploadParams(ctx) {
  const query = ctx.url.searchParams;
  const buildId = requireText(query.get('metadata[buildId]'), 'metadata[buildId]');
  const relativePath = requireText(query.get('metadata[relativePath]'), 'metadata[relativePath]');
  const contentType = query.get('type') || query.get('metadata[type]') || 'application/octet-stream';
  if (!knownBuild(ctx, buildId)) return;
  const url = await ctx.store.presignPut(objectKey(buildId, relativePath), contentType);
  sendJson(ctx.res, 200, { method: 'PUT', url, fields: {} });
}

async function createMultipart(ctx) {
  const body = ctx.json();
  if (!isObject(body) || !isObject(body.metadata)) {
    throw new RequestError('body must be a JSON object with a "metadata" object');
  }
  const buildId = requireText(body.metadata.buildId, 'metadata.buildId');
  const relativePath = requireText(body.metadata.relativePath, 'metadata.relativePath');
  const contentType = body.type || body.metadata.type || 'application/octet-stream';
  if (!knownBuild(ctx, buildId)) return;
  const key = objectKey(buildId, relativePath);
  const uploadId = await ctx.store.createMultipart(key, contentType);
  ctx.builds.uploads.set(uploadId, {
    uploadId,
    key,
    buildId,
    contentType,
    state: 'open',
    createdAt: Date.now(),
  });
  sendJson(ctx.res, 200, { uploadId, key });
}

/** Finds an open upload whose key and build match the query, or answers the error. */
function openUpload(ctx, uploadId) {
  const upload = ctx.builds.uploads.get(uploadId);
  if (!upload || upload.state !== 'open') {
    sendS3Error(ctx.res, 404, 'NoSuchUpload', 'The specified multipart upload does not exist.', {
      UploadId: uploadId,
    });
    return undefined;
  }
  const query = ctx.url.searchParams;
  if (query.get('key') !== upload.key || query.get('buildId') !== upload.buildId) {
    sendS3Error(ctx.res, 400, 'InvalidRequest', 'The key and buildId must be those of the multipart upload.', {
      UploadId: uploadId,
    });
    return undefined;
  }
  return upload;
}

async function partUrl(ctx, uploadId, partNumberText) {
  const partNumber = Number(partNumberText);
  if (!/^\d+$/.test(partNumberText) || partNumber < 1 || partNumber > 10000) {
    sendS3Error(ctx.res, 400, 'InvalidArgument', 'Part number must be an integer between 1 and 10000, inclusive.', {
      ArgumentName: 'partNumber',
      ArgumentValue: partNumberText,
    });
    return;
  }
  const upload = openUpload(ctx, uploadId);
  if (!upload) return;
  const url = await ctx.store.presignPart(upload.key, uploadId, partNumber);
  sendJson(ctx.res, 200, { url });
}

async function completeMultipart(ctx, uploadId) {
  const upload = openUpload(ctx, uploadId);
  if (!upload) return;
  let requested;
  try {
    requested = parseCompletionParts(ctx.json());
  } catch (err) {
    sendS3Error(ctx.res, 400, 'MalformedRequest', err.message);
    return;
  }
  const problem = checkCompletion(requested, await ctx.store.listParts(uploadId));
  if (problem) {
    sendS3Error(ctx.res, 400, problem.code, problem.message, problem.extra);
    return;
  }
  const etag = await ctx.store.completeMultipart(upload.key, uploadId, requested);
  upload.state = 'completed';
  upload.parts = requested.length;
  ctx.log(`multipart upload of ${upload.key} completed (${requested.length} parts)`);
  sendJson(ctx.res, 200, { key: upload.key, etag: etag.replace(/"/g, '') });
}

function uploadDone(ctx, buildId) {
  const build = knownBuild(ctx, buildId);
  if (!build) return;
  ctx.builds.markDone(build);
  sendJson(ctx.res, 200, { buildId, status: build.status });
}

function uploadFailed(ctx, buildId) {
  const build = knownBuild(ctx, buildId);
  if (!build) return;
  ctx.builds.markFailed(build);
  sendJson(ctx.res, 200, { buildId, status: build.status });
}

export const cloudBuildsRoutes = [
  { method: 'POST', pattern: /^\/register-build-files$/, handler: registerBuildFiles },
  { method: 'GET', pattern: /^\/s3\/params$/, handler: uploadParams },
  { method: 'POST', pattern: /^\/s3\/multipart$/, handler: createMultipart },
  { method: 'POST', pattern: /^\/s3\/multipart\/([^/]+)\/complete$/, handler: completeMultipart },
  { method: 'GET', pattern: /^\/s3\/multipart\/([^/]+)\/([^/]+)$/, handler: partUrl },
  { method: 'PUT', pattern: /^\/upload-done\/([^/]+)$/, handler: uploadDone },
  { method: 'PUT', pattern: /^\/upload-failed\/([^/]+)$/, handler: uploadFailed },
];
