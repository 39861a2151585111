// Command-line options of the test bed.

import { parseArgs } from 'node:util';

import { DEFAULT_OPTIONS } from './testbed.js';

export const USAGE = `Usage: node src/main.js [options]

  --port N                  platform service port (default 0: any free port)
  --store-port N            object store port (default 0)
  --proxy-port N            storage proxy port (default 0)
  --token TEXT              access token accepted by the session exchange
                            (default ${DEFAULT_OPTIONS.token})
  --processing-delay-ms N   time a build stays "pending" after upload-done (default ${DEFAULT_OPTIONS.processingDelayMs})
  --session-lifetime-ms N   a session token older than this is answered 401 (default 0: never)
  --tls-cert FILE           serve the platform over HTTPS with this PEM certificate (chain)
  --tls-key FILE            ... and this PEM private key (both or neither)
  --control                 serve the control endpoint {platform}/__control
  --quiet                   no request log on stderr
  --help                    this text
`;

function port(value, name) {
  const n = Number(value);
  if (!/^\d+$/.test(value) || n > 65535) throw new Error(`${name} must be a port number (0-65535), got "${value}"`);
  return n;
}

/** Turns argv (without node and the script) into test bed options; throws on bad input. */
export function parseOptions(argv) {
  const { values } = parseArgs({
    args: argv,
    strict: true,
    options: {
      port: { type: 'string' },
      'store-port': { type: 'string' },
      'proxy-port': { type: 'string' },
      token: { type: 'string' },
      'processing-delay-ms': { type: 'string' },
      'session-lifetime-ms': { type: 'string' },
      'tls-cert': { type: 'string' },
      'tls-key': { type: 'string' },
      control: { type: 'boolean' },
      quiet: { type: 'boolean' },
      help: { type: 'boolean' },
    },
  });
  const options = { ...DEFAULT_OPTIONS, help: Boolean(values.help) };
  if (values.port !== undefined) options.port = port(values.port, '--port');
  if (values['store-port'] !== undefined) options.storePort = port(values['store-port'], '--store-port');
  if (values['proxy-port'] !== undefined) options.proxyPort = port(values['proxy-port'], '--proxy-port');
  if (values.token !== undefined) {
    if (values.token === '' || /\s/.test(values.token)) throw new Error('--token must be non-empty text without blanks');
    options.token = values.token;
  }
  if (values['processing-delay-ms'] !== undefined) {
    const text = values['processing-delay-ms'];
    if (!/^\d+$/.test(text)) throw new Error(`--processing-delay-ms must be a whole number, got "${text}"`);
    options.processingDelayMs = Number(text);
  }
  if (values['session-lifetime-ms'] !== undefined) {
    const text = values['session-lifetime-ms'];
    if (!/^\d+$/.test(text)) throw new Error(`--session-lifetime-ms must be a whole number, got "${text}"`);
    options.sessionLifetimeMs = Number(text);
  }
  if ((values['tls-cert'] === undefined) !== (values['tls-key'] === undefined)) {
    throw new Error('--tls-cert and --tls-key go together');
  }
  if (values['tls-cert'] !== undefined) {
    options.tlsFiles = { cert: values['tls-cert'], key: values['tls-key'] };
  }
  options.control = Boolean(values.control);
  options.quiet = Boolean(values.quiet);
  return options;
}
