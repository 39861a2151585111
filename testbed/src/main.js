// Starts the Orvak platform test bed on 127.0.0.1 and runs until SIGINT or SIGTERM.

// A CA bundle meant for real endpoints must not reach the SDK clients, and
// the SDK's notice about future Node versions is noise for pinned versions.
delete process.env.AWS_CA_BUNDLE;
process.env.AWS_SDK_JS_NODE_VERSION_SUPPORT_WARNING_DISABLED = 'true';

// Signals are handled from the very start: a stop during start-up lets the
// start finish and then cleans up.
let options;
let testbed;
let stopping = false;
async function stop(signal) {
  if (stopping) return;
  stopping = true;
  if (!options?.quiet) process.stderr.write(`${signal}: stopping the test bed\n`);
  if (!testbed) return;
  try {
    await testbed.close();
    process.exit(0);
  } catch (err) {
    process.stderr.write(`failed to stop cleanly: ${err.message}\n`);
    process.exit(1);
  }
}
process.on('SIGINT', () => stop('SIGINT'));
process.on('SIGTERM', () => stop('SIGTERM'));

const { parseOptions, USAGE } = await import('./options.js');
const { startTestbed } = await import('./testbed.js');

try {
  options = parseOptions(process.argv.slice(2));
} catch (err) {
  process.stderr.write(`${err.message}\n\n${USAGE}`);
  process.exit(2);
}
if (options.help) {
  process.stdout.write(USAGE);
  process.exit(0);
}
if (stopping) process.exit(0);

try {
  if (options.tlsFiles) {
    const { readFileSync } = await import('node:fs');
    options.tls = { cert: readFileSync(options.tlsFiles.cert), key: readFileSync(options.tlsFiles.key) };
  }
  testbed = await startTestbed(options);
} catch (err) {
  process.stderr.write(`failed to start the test bed: ${err.message}\n`);
  process.exit(1);
}
if (stopping) {
  await testbed.close();
  process.exit(0);
}

const lines = [
  `ORVAK_API_BASE_URL=${testbed.apiBaseUrl}`,
  `ORVAK_CLOUD_BUILDS_URL=${testbed.cloudBuildsUrl}`,
  `ORVAK_ACCESS_TOKEN=${testbed.accessToken}`,
];
if (testbed.controlUrl) lines.push(`ORVAK_TESTBED_CONTROL=${testbed.controlUrl}`);
lines.push('TESTBED_READY');
process.stdout.write(`${lines.join('\n')}\n`);
