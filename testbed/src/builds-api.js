// The builds API (below {api}/korrin-server): create, list, get and assign builds.

import { sendEmpty, sendJson } from './http-util.js';
import { parseUploadRequest, RequestError, SORT_KEYS } from './builds.js';

function badRequest(res, message) {
  sendJson(res, 400, { message });
}

function notFound(res, message) {
  sendJson(res, 404, { message });
}

function createBuild(ctx) {
  const body = ctx.json();
  const request = parseUploadRequest(body);
  const build = ctx.builds.create(request);
  ctx.log(`build ${build.id} created for game ${build.gameVersionId}`);
  sendJson(ctx.res, 201, { buildId: build.id });
}

function listBuilds(ctx, gameId) {
  const sortBy = ctx.url.searchParams.get('sortBy') || 'createdAt';
  const sortOrder = ctx.url.searchParams.get('sortOrder') || 'desc';
  if (!SORT_KEYS.has(sortBy)) {
    badRequest(ctx.res, `sortBy must be one of: ${[...SORT_KEYS].join(', ')}`);
    return;
  }
  if (sortOrder !== 'asc' && sortOrder !== 'desc') {
    badRequest(ctx.res, 'sortOrder must be "asc" or "desc"');
    return;
  }
  const data = ctx.builds.list(gameId, sortBy, sortOrder).map((build) => ctx.builds.toApi(build));
  sendJson(ctx.res, 200, { data, total: data.length });
}

function getBuild(ctx, gameId, buildId) {
  const build = ctx.builds.get(buildId);
  if (!build || build.gameVersionId !== gameId) {
    notFound(ctx.res, `build ${buildId} not found for game ${gameId}`);
    return;
  }
  sendJson(ctx.res, 200, ctx.builds.toApi(build));
}

function assignBuild(ctx) {
  const body = ctx.json();
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw new RequestError('request body must be a JSON object');
  }
  for (const field of ['gameVersionId', 'buildId', 'envId']) {
    if (typeof body[field] !== 'string' || body[field] === '') {
      throw new RequestError(`${field} must be a non-empty string`);
    }
  }
  const build = ctx.builds.get(body.buildId);
  if (!build || build.gameVersionId !== body.gameVersionId) {
    notFound(ctx.res, `build ${body.buildId} not found for game ${body.gameVersionId}`);
    return;
  }
  ctx.builds.assign(build, body.envId);
  ctx.log(`build ${build.id} assigned to environment ${body.envId}`);
  sendEmpty(ctx.res, 204);
}

export const buildsApiRoutes = [
  { method: 'POST', pattern: /^\/game-builds$/, handler: createBuild },
  { method: 'POST', pattern: /^\/game-builds\/deploy-build-to-env$/, handler: assignBuild },
  { method: 'GET', pattern: /^\/game-builds\/([^/]+)$/, handler: listBuilds },
  { method: 'GET', pattern: /^\/game-builds\/([^/]+)\/([^/]+)$/, handler: getBuild },
];
