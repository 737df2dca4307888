// Builds the front-end once into a temporary folder, then runs the browser tests against it.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildSite } from './support/site.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = fs.mkdtempSync(path.join(os.tmpdir(), 'norvel-dist-'));
let status = 1;
try {
  await buildSite(dist);
  // Node runs one file fewer at a time than there are processors; the files spend much of their
  // time waiting on their pages, so two run side by side even where there are only two.
  const concurrency = Math.max(2, os.availableParallelism() - 1);
  const run = spawnSync(process.execPath, ['--test', `--test-concurrency=${concurrency}`, here], {
    stdio: 'inherit',
    env: { ...process.env, NORVEL_TEST_DIST: dist },
  });
  status = run.status ?? 1;
} finally {
  fs.rmSync(dist, { recursive: true, force: true });
}
process.exit(status);
