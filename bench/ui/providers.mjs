// Figures for the providers destination and the provider detail on the large snapshot fixture
// (8 providers, 16 accounts, 60 processes, 200 quotas): their models and their whole screens drawn
// from a render context, in Node. Prints figures; nothing passes or fails on time. The goal is a
// render well under one 16 ms frame.
//   node bench/ui/providers.mjs
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const largePath = [path.join(repo, '../shared/fixtures/snapshot-large.json'), path.join(repo, 'tests/fixtures/snapshot-large.json')].find((file) => fs.existsSync(file));
const large = JSON.parse(fs.readFileSync(largePath, 'utf8'));

const { startPage } = await import(path.join(repo, 'ui/tests/unit/support/page.mjs'));
const { currentRenderContext } = await import(path.join(repo, 'ui/main/spine/render.js'));
const { providersModel, renderProvidersView } = await import(path.join(repo, 'ui/main/providers/providers-view.js'));
const { providerDetailOf, renderProviderDetail } = await import(path.join(repo, 'ui/main/providers/detail.js'));

function measure(name, iterations, run) {
  for (let i = 0; i < Math.min(20, iterations); i++) run(i);
  const start = performance.now();
  for (let i = 0; i < iterations; i++) run(i);
  const each = (performance.now() - start) / iterations;
  console.log(`${name.padEnd(44)} ${each.toFixed(3).padStart(10)} ms/iter  (${iterations} iterations)`);
}

const state = startPage();
state.language = 'en';
state.snapshot = { ...structuredClone(large), source: 'connector', generatedAt: new Date().toISOString() };
state.view = 'dashboard';
state.selectedDrilldownProvider = Object.keys(state.snapshot.providers)[0];
const context = () => currentRenderContext();
console.log(`Node ${process.version}; snapshot ${(fs.statSync(largePath).size / 1024).toFixed(0)} KB, ${Object.keys(large.providers).length} providers, ${large.providerInstances.length} instances`);
measure('providers table model', 500, () => providersModel(context()));
measure('providers screen (context, model, markup)', 500, () => renderProvidersView(context()));
measure('provider detail model', 500, () => providerDetailOf(context()));
measure('provider detail page (context, model, markup)', 500, () => renderProviderDetail(context()));
