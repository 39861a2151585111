// The control endpoint (below {platform}/__control) through which tests set
// faults, read the recorded requests, the builds' full state and the stored
// objects, and change settings.

import { sendEmpty, sendJson } from './http-util.js';
import { RequestError } from './builds.js';

function addFault(ctx) {
  let rule;
  try {
    rule = ctx.faults.add(ctx.json());
  } catch (err) {
    throw new RequestError(err.message);
  }
  sendJson(ctx.res, 201, { id: rule.id });
}

function listFaults(ctx) {
  sendJson(ctx.res, 200, ctx.faults.list());
}

function clearFaults(ctx) {
  ctx.faults.clear();
  sendEmpty(ctx.res, 204);
}

function listRequests(ctx) {
  sendJson(ctx.res, 200, ctx.recorder.list());
}

function clearRequests(ctx) {
  ctx.recorder.clear();
  sendEmpty(ctx.res, 204);
}

function listBuildStates(ctx) {
  sendJson(ctx.res, 200, [...ctx.builds.builds.values()].map((build) => ctx.builds.toState(build)));
}

function seedBuild(ctx) {
  const body = ctx.json();
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw new RequestError('request body must be a JSON object');
  }
  sendJson(ctx.res, 201, ctx.builds.toState(ctx.builds.seed(body)));
}

function buildState(ctx, buildId) {
  const build = ctx.builds.get(buildId);
  if (!build) {
    sendJson(ctx.res, 404, { message: `build ${buildId} not found` });
    return;
  }
  sendJson(ctx.res, 200, ctx.builds.toState(build));
}

async function listObjects(ctx) {
  const prefix = ctx.url.searchParams.get('prefix') || '';
  // digest=false: keys and sizes only (cheap for many objects).
  if (ctx.url.searchParams.get('digest') === 'false') {
    sendJson(ctx.res, 200, await ctx.store.listSizes(prefix));
    return;
  }
  const objects = [];
  for (const key of await ctx.store.listKeys(prefix)) {
    const digest = await ctx.store.digestObject(key);
    if (digest) objects.push({ key, ...digest });
  }
  sendJson(ctx.res, 200, objects);
}

function settings(ctx) {
  return { processingDelayMs: ctx.builds.processingDelayMs, sessionLifetimeMs: ctx.platform.sessionLifetimeMs };
}

function getSettings(ctx) {
  sendJson(ctx.res, 200, settings(ctx));
}

function changeSettings(ctx) {
  const body = ctx.json();
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw new RequestError('body must be a JSON object');
  }
  if (body.processingDelayMs !== undefined) {
    if (!(Number.isFinite(body.processingDelayMs) && body.processingDelayMs >= 0)) {
      throw new RequestError('processingDelayMs must be a non-negative number');
    }
    ctx.builds.processingDelayMs = body.processingDelayMs;
  }
  if (body.sessionLifetimeMs !== undefined) {
    if (!(Number.isFinite(body.sessionLifetimeMs) && body.sessionLifetimeMs >= 0)) {
      throw new RequestError('sessionLifetimeMs must be a non-negative number');
    }
    ctx.platform.sessionLifetimeMs = body.sessionLifetimeMs;
  }
  sendJson(ctx.res, 200, settings(ctx));
}

function info(ctx) {
  sendJson(ctx.res, 200, {
    storeUrl: ctx.store.url,
    proxyUrl: ctx.store.presignEndpoint,
    storeDirectory: ctx.store.directory,
    bucket: ctx.store.bucket,
    ...settings(ctx),
  });
}

export const controlRoutes = [
  { method: 'GET', pattern: /^\/info$/, handler: info },
  { method: 'POST', pattern: /^\/faults$/, handler: addFault },
  { method: 'GET', pattern: /^\/faults$/, handler: listFaults },
  { method: 'DELETE', pattern: /^\/faults$/, handler: clearFaults },
  { method: 'GET', pattern: /^\/requests$/, handler: listRequests },
  { method: 'DELETE', pattern: /^\/requests$/, handler: clearRequests },
  { method: 'GET', pattern: /^\/builds$/, handler: listBuildStates },
  { method: 'POST', pattern: /^\/builds$/, handler: seedBuild },
  { method: 'GET', pattern: /^\/builds\/([^/]+)$/, handler: buildState },
  { method: 'GET', pattern: /^\/objects$/, handler: listObjects },
  { method: 'GET', pattern: /^\/settings$/, handler: getSettings },
  { method: 'POST', pattern: /^\/settings$/, handler: changeSettings },
];
