// Wires the store, the recording proxy and the platform service together.

import { BuildRegistry } from './builds.js';
import { FaultRules } from './faults.js';
import { API_PREFIX, CLOUD_PREFIX, CONTROL_PREFIX, Platform } from './platform.js';
import { StoreProxy } from './proxy.js';
import { Recorder } from './recorder.js';
import { Store } from './store.js';

export const DEMO_ACCESS_TOKEN = 'orvak-demo-access-token-0123456789';

export const DEFAULT_OPTIONS = {
  port: 0,
  storePort: 0,
  proxyPort: 0,
  token: DEMO_ACCESS_TOKEN,
  processingDelayMs: 1000,
  control: false,
  quiet: false,
  sessionLifetimeMs: 0,
  tls: null,
};

/**
 * Starts a test bed on 127.0.0.1 and returns its addresses and close().
 * Anything started before a failure is stopped again.
 */
export async function startTestbed(options = {}) {
  const opts = { ...DEFAULT_OPTIONS, ...options };
  // A CA bundle meant for real endpoints must not reach the SDK clients.
  delete process.env.AWS_CA_BUNDLE;
  const log = opts.log ?? (opts.quiet ? () => {} : (line) => process.stderr.write(`${line}\n`));
  const recorder = new Recorder();
  const faults = new FaultRules();
  const stoppers = [];
  const stopAll = async () => {
    for (const stop of stoppers.reverse()) await stop();
    stoppers.length = 0;
  };

  try {
    const store = await Store.start({ port: opts.storePort });
    stoppers.push(() => store.close());

    const proxy = new StoreProxy({ storePort: store.port, recorder, faults, log });
    await proxy.listen(opts.proxyPort);
    stoppers.push(() => proxy.close());
    store.usePresignEndpoint(proxy.url);

    const builds = new BuildRegistry({ store, processingDelayMs: opts.processingDelayMs, log });
    stoppers.push(() => builds.close());

    const platform = new Platform({
      accessToken: opts.token,
      builds,
      store,
      recorder,
      faults,
      control: opts.control,
      log,
      sessionLifetimeMs: opts.sessionLifetimeMs,
      tls: opts.tls,
    });
    await platform.listen(opts.port);
    stoppers.push(() => platform.close());

    return {
      apiBaseUrl: `${platform.url}${API_PREFIX}`,
      cloudBuildsUrl: `${platform.url}${CLOUD_PREFIX}`,
      controlUrl: opts.control ? `${platform.url}${CONTROL_PREFIX}` : null,
      accessToken: opts.token,
      storeUrl: store.url,
      proxyUrl: proxy.url,
      directory: store.directory,
      platform,
      close: stopAll,
    };
  } catch (err) {
    await stopAll();
    throw err;
  }
}
