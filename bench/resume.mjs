// What a continued upload sends again: one file of SIZE bytes (sparse: zeros with random blocks,
// default 4 GiB) is uploaded to the test bed, stopped with SIGTERM once the store has accepted
// STOP_AT of its bytes (default 0.75), then continued with --resume. Prints the bytes the second
// run sent to storage against what was left, and the parts sent twice.
// Usage: node bench/resume.mjs [size in bytes] [stop fraction]   (uses build/orvak)
import { control, runOrvak, startBed, uploadArgs, workspace } from '../testbed/e2e/support.js';

const SIZE = Number(process.argv[2] ?? 4 * 1024 ** 3);
const STOP_AT = Number(process.argv[3] ?? 0.75);

async function storePuts(bed) {
  const requests = await control(bed, '/requests');
  return requests.filter((r) => r.target === 'store' && r.method === 'PUT');
}

const accepted = (puts) => puts.filter((r) => r.status >= 200 && r.status < 300);
const partOf = (r) => `${r.query.uploadId}#${r.query.partNumber}`;
const sum = (puts) => puts.reduce((n, r) => n + (r.bodyLength ?? 0), 0);

const bed = await startBed();
const ws = workspace();
try {
  ws.write('Big/game.exe', 'MZ executable');
  ws.sparse('Big/Data/big.pak', SIZE);
  let timer;
  const first = await runOrvak(uploadArgs('Big'), {
    ws,
    bed,
    timeoutMs: 3_600_000,
    onChild(child) {
      timer = setInterval(async () => {
        if (sum(accepted(await storePuts(bed))) >= STOP_AT * SIZE) {
          clearInterval(timer);
          child.kill('SIGTERM');
        }
      }, 200);
    },
  });
  clearInterval(timer);
  await new Promise((r) => setTimeout(r, 500));
  const before = accepted(await storePuts(bed));
  const storedBefore = sum(before.filter((r) => r.query.partNumber));
  const left = SIZE - storedBefore;
  await control(bed, '/requests', { method: 'DELETE' });

  const second = await runOrvak(uploadArgs('Big', ['--resume']), { ws, bed, timeoutMs: 3_600_000 });
  if (second.code !== 0) throw new Error(`the continued run failed:\n${second.stderr}`);
  const again = await storePuts(bed);
  const sent = sum(again.filter((r) => r.query.partNumber));
  const doneBefore = new Set(before.filter((r) => r.query.partNumber).map(partOf));
  const twice = again.filter((r) => r.query.partNumber && doneBefore.has(partOf(r))).length;
  console.log(`file ${SIZE} bytes; first run exit ${first.code}, stored ${storedBefore} bytes (${(100 * storedBefore / SIZE).toFixed(1)} %)`);
  console.log(`continued run: sent ${sent} bytes for the ${left} left: ${(sent / left).toFixed(4)} x; parts sent twice: ${twice}`);
} finally {
  await bed.close();
  ws.remove();
}
