// Builds held by the platform: metadata, registered files, assignments and
// the processing lifecycle uploading -> pending -> ready | failed.

import { randomUUID } from 'node:crypto';

const TEXT_FIELDS = [
  'gameVersionId',
  'basePath',
  'execPath',
  'gameVersion',
  'sdkVersion',
  'runtimeEnvironment',
  'changesDescription',
  'baseBuildId',
  'majorBuildId',
  'requestId',
  'buildCreationType',
  'buildType',
];

// Keys of a build as the builds API returns it; the ones marked optional are
// left out when empty.
const API_KEYS = [
  ['id', false],
  ['gameVersionId', false],
  ['buildVersion', true],
  ['basePath', false],
  ['execPath', false],
  ['gameVersion', true],
  ['sdkVersion', true],
  ['runtimeEnvironment', true],
  ['changesDescription', true],
  ['status', false],
  ['createdAt', false],
  ['updatedAt', false],
];
export const SORT_KEYS = new Set(API_KEYS.map(([key]) => key));

const CRC64_TEXT = /^[A-Za-z0-9+/]{11}=$/;

export class RequestError extends Error {}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** Checks a build-creation body; throws RequestError when it is unusable. */
export function parseUploadRequest(body) {
  if (!isObject(body)) throw new RequestError('request body must be a JSON object');
  for (const field of TEXT_FIELDS) {
    if (body[field] !== undefined && typeof body[field] !== 'string') {
      throw new RequestError(`${field} must be a string`);
    }
  }
  if (!body.gameVersionId) throw new RequestError('gameVersionId is required');
  return body;
}

/** Checks a register-build-files body; throws RequestError when it is malformed. */
export function parseRegistration(body) {
  if (!isObject(body)) throw new RequestError('request body must be a JSON object');
  if (typeof body.buildId !== 'string' || body.buildId === '') {
    throw new RequestError('buildId must be a non-empty string');
  }
  if (!Array.isArray(body.files)) throw new RequestError('files must be an array');
  const seen = new Set();
  const files = body.files.map((file, index) => {
    if (!isObject(file)) throw new RequestError(`files[${index}] must be an object`);
    if (typeof file.path !== 'string' || file.path === '') {
      throw new RequestError(`files[${index}].path must be a non-empty string`);
    }
    if (!Number.isSafeInteger(file.size) || file.size < 0) {
      throw new RequestError(`files[${index}].size must be a non-negative integer`);
    }
    if (file.crc64nvme !== undefined && (typeof file.crc64nvme !== 'string' || !CRC64_TEXT.test(file.crc64nvme))) {
      throw new RequestError(`files[${index}].crc64nvme must be the base64 text of 8 bytes`);
    }
    if (seen.has(file.path)) throw new RequestError(`files[${index}].path is listed twice: ${file.path}`);
    seen.add(file.path);
    return { path: file.path, size: file.size, crc64nvme: file.crc64nvme };
  });
  return { buildId: body.buildId, files };
}

export function objectKey(buildId, relativePath) {
  return `${buildId}/${relativePath}`;
}

function compareValues(a, b) {
  if (a === b) return 0;
  if (a === undefined || a === null || a === '') return -1;
  if (b === undefined || b === null || b === '') return 1;
  return a < b ? -1 : 1;
}

export class BuildRegistry {
  constructor({ store, processingDelayMs, log }) {
    this.store = store;
    this.processingDelayMs = processingDelayMs;
    this.log = log;
    this.builds = new Map();
    this.uploads = new Map();
    this.timers = new Set();
    this.lastCreatedAt = 0;
    this.nextSeq = 1;
  }

  create(request) {
    // Creation times are distinct so that sorting by them is well defined.
    const now = Math.max(Date.now(), this.lastCreatedAt + 1);
    this.lastCreatedAt = now;
    const build = {
      id: randomUUID(),
      seq: this.nextSeq++,
      request: { ...request },
      gameVersionId: request.gameVersionId,
      buildVersion: request.gameVersion || '',
      basePath: request.basePath || '',
      execPath: request.execPath || '',
      gameVersion: request.gameVersion || '',
      sdkVersion: request.sdkVersion || '',
      runtimeEnvironment: request.runtimeEnvironment || '',
      changesDescription: request.changesDescription || '',
      status: 'uploading',
      reason: undefined,
      createdAt: now,
      updatedAt: now,
      files: [],
      filesRegistered: false,
      assignments: [],
      history: [{ status: 'uploading', at: now }],
      generation: 0,
    };
    this.builds.set(build.id, build);
    return build;
  }

  /**
   * A build the platform already has, made whole as if uploaded earlier (for examples that name a
   * build by its ID): `fields` are the create request's plus `id` and `status` ("ready" when left
   * out).
   */
  seed({ id, status = 'ready', ...request }) {
    if (typeof id !== 'string' || id === '' || this.builds.has(id)) {
      throw new RequestError('id must be a new non-empty string');
    }
    if (typeof request.gameVersionId !== 'string' || request.gameVersionId === '') {
      throw new RequestError('gameVersionId must be a non-empty string');
    }
    const build = this.create(request);
    this.builds.delete(build.id);
    build.id = id;
    build.status = status;
    build.history.push({ status, at: build.createdAt });
    this.builds.set(id, build);
    return build;
  }

  get(id) {
    return this.builds.get(id);
  }

  list(gameVersionId, sortBy = 'createdAt', sortOrder = 'desc') {
    const sign = sortOrder === 'asc' ? 1 : -1;
    return [...this.builds.values()]
      .filter((build) => build.gameVersionId === gameVersionId)
      .sort((a, b) => sign * (compareValues(a[sortBy], b[sortBy]) || a.seq - b.seq));
  }

  assign(build, envId) {
    const at = Date.now();
    build.assignments.push({ envId, at });
    build.updatedAt = at;
  }

  registerFiles(build, files) {
    build.files = files;
    build.filesRegistered = true;
    build.updatedAt = Date.now();
  }

  setStatus(build, status, reason) {
    const at = Date.now();
    build.status = status;
    build.reason = reason;
    build.updatedAt = at;
    build.generation += 1;
    build.history.push(reason === undefined ? { status, at } : { status, at, reason });
  }

  markDone(build) {
    this.setStatus(build, 'pending');
    const generation = build.generation;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      this.process(build, generation);
    }, this.processingDelayMs);
    this.timers.add(timer);
  }

  markFailed(build) {
    this.setStatus(build, 'failed', 'upload failed');
  }

  /** Checks every registered file in the store; ignores the result if the build moved on meanwhile. */
  async process(build, generation) {
    let problems;
    try {
      problems = await this.verify(build);
    } catch (err) {
      problems = [`cannot read the store: ${err.message}`];
    }
    if (build.generation !== generation) return;
    if (problems.length === 0) this.setStatus(build, 'ready');
    else this.setStatus(build, 'failed', problems.join('; '));
    this.log(`build ${build.id}: ${build.status}${build.reason ? ` (${build.reason})` : ''}`);
  }

  async verify(build) {
    const problems = [];
    for (const file of build.files) {
      const stored = await this.store.digestObject(objectKey(build.id, file.path));
      if (!stored) {
        problems.push(`missing object ${file.path}`);
      } else if (stored.size !== file.size) {
        problems.push(`size mismatch for ${file.path}: registered ${file.size} bytes, stored ${stored.size} bytes`);
      } else if (file.crc64nvme !== undefined && stored.crc64nvme !== file.crc64nvme) {
        problems.push(`checksum mismatch for ${file.path}: registered ${file.crc64nvme}, stored ${stored.crc64nvme}`);
      }
    }
    return problems;
  }

  /** The build as the builds API shows it. */
  toApi(build) {
    const out = {};
    for (const [key, optional] of API_KEYS) {
      if (optional && !build[key]) continue;
      out[key] = build[key];
    }
    if (build.status === 'failed') out.reason = build.reason;
    return out;
  }

  /** Everything the platform knows about a build, for the control endpoint. */
  toState(build) {
    return {
      ...this.toApi(build),
      reason: build.reason ?? null,
      request: build.request,
      files: build.files,
      filesRegistered: build.filesRegistered,
      assignments: build.assignments,
      history: build.history,
      uploads: [...this.uploads.values()].filter((upload) => upload.buildId === build.id),
    };
  }

  close() {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }
}
