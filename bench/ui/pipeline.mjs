// Figures for the usage model on a large snapshot and a year of stored history: the pure steps of
// the per-snapshot pipeline and the popover's markup in Node, then the whole "snapshot-updated"
// round (pipeline, renderApp with its morph, height fit) in Chromium against the stub bridge.
// Prints figures; nothing passes or fails on time.
//   npm run bench:ui            both parts
//   npm run bench:ui -- --node  the Node part only
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ui = (file) => path.join(repo, 'ui/main', file);
const largePath = [path.join(repo, '../shared/fixtures/snapshot-large.json'), path.join(repo, 'tests/fixtures/snapshot-large.json')].find((file) => fs.existsSync(file));
const large = JSON.parse(fs.readFileSync(largePath, 'utf8'));

const { MemoryStorage } = await import(path.join(repo, 'ui/tests/unit/support/memory-storage.mjs'));
const { createUiState, initUiState, uiState } = await import(ui('spine/state.js'));
const { loadUsageHistoryStores, recordUsageHistory } = await import(ui('usage/history-store.js'));
const { dedupeProviderInstances, stageOfSnapshot, usageSamples, providerRecord, connectorStatusProperties } = await import(ui('usage/snapshot-model.js'));
const { recordNewModels, visibleProviders } = await import(ui('usage/catalogue.js'));
const { periodSummary } = await import(ui('usage/aggregation.js'));
const { buildGaugeModel } = await import(ui('dashboard/gauge.js'));
const { renderPopover } = await import(ui('dashboard/popover.js'));
const { renderOverview } = await import(ui('dashboard/overview.js'));
const { buildOverviewActions } = await import(ui('dashboard/overview-model.js'));
const { limitsModelOf, renderLimitsScreen } = await import(ui('dashboard/limits.js'));
const { resolveRoute } = await import(ui('spine/routes.js'));
// The spine's tables filled as the page fills them.
await import(path.join(repo, 'ui/tests/unit/support/page.mjs'));
const { currentRenderContext } = await import(ui('spine/render.js'));
const { deliverNativeEvent } = await import(ui('spine/native-events.js'));
const { registeredSnapshotSteps } = await import(ui('spine/pipeline.js'));
const { localDayKey } = await import(ui('spine/time.js'));

const now = new Date();
// The snapshot as of now: fresh, from the connector, with today's counters.
function currentSnapshot() {
  const snapshot = structuredClone(large);
  snapshot.source = 'connector';
  snapshot.generatedAt = new Date(now.getTime() - 5_000).toISOString();
  for (const provider of Object.values(snapshot.providers)) {
    const values = Object.values(provider.dailyTokens ?? {});
    provider.dailyTokens = Object.fromEntries(values.map((value, index) => [localDayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - (values.length - 1 - index), 12)), value]));
    provider.tokens = { ...provider.tokens, today: Math.round(values.at(-1) ?? 0), totalTokens: 50_000_000 };
  }
  return snapshot;
}

// A year of history for every provider of the snapshot, 30 days of hours, 365 days of projects.
function yearOfStorage(providers) {
  const days = {};
  const hourly = {};
  const projectDaily = {};
  for (let back = 0; back < 365; back++) {
    const key = localDayKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back, 12));
    days[key] = Object.fromEntries(providers.map((id, i) => [id, { tokens: 100_000 + back * 37 + i, estUSD: 1.5 + i }]));
    projectDaily[key] = Object.fromEntries(Array.from({ length: 10 }, (_, p) => [`C:\\work\\project-${p}`, { total: 1_000 + p, providers: { [providers[p % providers.length]]: { tokens: 1_000 + p } } }]));
    if (back < 30) hourly[key] = Object.fromEntries(Array.from({ length: 24 }, (_, h) => [String(h).padStart(2, '0'), Object.fromEntries(providers.map((id) => [id, 500 + h]))]));
  }
  return new MemoryStorage({
    'norvel.dailyUsageHistory.v2': JSON.stringify({ days, baselines: {} }),
    'norvel.hourlyUsage.v1': JSON.stringify({ days: hourly, lastTodayByProvider: {}, lastDayKey: '' }),
    'norvel.projectDaily.v1': JSON.stringify({ days: projectDaily }),
    'norvel.models.seeded': '1',
  });
}

function measure(name, iterations, run) {
  for (let i = 0; i < Math.min(20, iterations); i++) run(i);
  const start = performance.now();
  for (let i = 0; i < iterations; i++) run(i);
  const each = (performance.now() - start) / iterations;
  console.log(`${name.padEnd(44)} ${each.toFixed(3).padStart(10)} ms/iter  (${iterations} iterations)`);
}

function nodePart() {
  const snapshot = currentSnapshot();
  const ids = Object.keys(snapshot.providers);
  const storage = yearOfStorage(ids);
  console.log(`Node ${process.version}; snapshot ${(fs.statSync(largePath).size / 1024).toFixed(0)} KB, ${ids.length} providers, ${snapshot.providerInstances.length} instances; a year of history`);
  measure('load stores (a year of history)', 50, () => loadUsageHistoryStores(storage));
  const stores = loadUsageHistoryStores(storage);
  initUiState(createUiState({ storage, insideShell: false, usageStores: stores, now }));
  uiState.language = 'en';
  uiState.view = 'popover';
  const visible = () => visibleProviders(snapshot, uiState.providerHidden, storage).map((d) => d.key);
  measure('pipeline: dedupe + stage + telemetry readings', 2_000, () => {
    const copy = { ...snapshot, providerInstances: [...snapshot.providerInstances] };
    dedupeProviderInstances(copy);
    stageOfSnapshot(copy);
    connectorStatusProperties(copy);
    usageSamples(copy, visible(), (id) => providerRecord(copy, null, id, { now: now.getTime() }));
  });
  measure('pipeline: usage history update (year stored)', 200, (i) => {
    const at = new Date(now.getTime() + i * 1_000);
    recordUsageHistory(uiState, snapshot, { storage, now: at, visibleIds: visible(), runPinPass: () => {} });
  });
  measure('pipeline: model discovery', 2_000, () => recordNewModels(snapshot, storage, now.getTime()));
  uiState.snapshot = snapshot;
  measure('gauge model', 1_000, () => buildGaugeModel(snapshot, { processCount: 60, now, locale: 'en', policy: { isHidden: () => false, requiresEvidence: true } }));
  measure('popover markup (context + renderPopover)', 500, () => renderPopover(currentRenderContext(), { now: now.getTime() }));
  measure('period summary (week)', 1_000, () => periodSummary(snapshot, uiState.history, visibleProviders(snapshot, new Set(), storage), 'week'));
  // The dashboard's two busiest screens: each model alone, then the screen with a fresh context
  // (the gauge model built inside, as every render does).
  uiState.view = 'dashboard';
  uiState.dashboardRoute = resolveRoute('overview');
  const t = (key) => key;
  measure('overview model (gauge model + actions)', 500, () => buildOverviewActions(buildGaugeModel(snapshot, { processCount: 60, now, locale: 'en' }), false, false, t));
  measure('overview screen (context + renderOverview)', 300, () => renderOverview(currentRenderContext(), { now: now.getTime() }));
  uiState.dashboardRoute = resolveRoute('usage', 'limits');
  measure('limits model (gauge + limits model)', 500, () => limitsModelOf(currentRenderContext(), now.getTime()));
  measure('limits screen (context + renderLimitsScreen)', 300, () => renderLimitsScreen(currentRenderContext(), { now: now.getTime() }));
}

// The main page no window shows (the tray only), as the page takes each "snapshot-updated": the
// whole delivery, then each pipeline step on its own, on payloads made beforehand (each event
// brings a new object, as the bridge parses one per event).
function hiddenPagePart() {
  const base = currentSnapshot();
  const storage = yearOfStorage(Object.keys(base.providers));
  globalThis.localStorage = storage;
  initUiState(createUiState({ storage, insideShell: false, usageStores: loadUsageHistoryStores(storage), now }));
  uiState.language = 'en';
  uiState.view = 'popover';
  const rounds = 300;
  const payloads = Array.from({ length: rounds + 20 }, (_, i) => {
    const payload = structuredClone(base);
    payload.generatedAt = new Date(now.getTime() + i * 2_000).toISOString();
    return payload;
  });
  let next = 0;
  console.log(`hidden main page, per "snapshot-updated" (document hidden, ${rounds} rounds):`);
  measure('  whole delivery (intake + every step)', rounds, () => deliverNativeEvent('snapshot-updated', payloads[next++ % payloads.length]));
  for (const [name, step] of registeredSnapshotSteps()) {
    measure(`  step ${name}`, rounds, () => step(payloads[next++ % payloads.length], 'event'));
  }
}

async function browserPart() {
  const { prepareSite, launchBrowser, startServer, openPage } = await import(path.join(repo, 'ui/tests/browser/support/site.mjs'));
  const site = await prepareSite();
  const browser = await launchBrowser();
  const server = await startServer(site);
  try {
    const snapshot = currentSnapshot();
    const storage = Object.fromEntries(Object.entries(yearOfStorage(Object.keys(snapshot.providers)).entries()));
    Object.assign(storage, { didCompleteFirstRunSetup: '1', 'norvel.whatsNew.lastSeenVersion': 'marrowby-2026.09', 'norVel.appLanguage': 'en', didAutoShowConnectorOnboarding: '1' });
    const { page } = await openPage(browser, server.origin, { storage, replies: { get_snapshot: snapshot, is_window_visible: true }, viewport: { width: 460, height: 900 } });
    await page.goto(`${server.origin}/`);
    await page.waitForSelector('#app > .window-root');
    await page.evaluate(() => window.__NORVEL_STUB__.fire('navigate-view', 'popover'));
    await page.waitForSelector('.soft-provider-card');
    const rounds = 200;
    // Each round fires one "snapshot-updated". A changing round changes the process count, so the
    // screen's markup changes and the morph patches it; a still round changes only the snapshot's
    // stamp, as a connector at rest does, so the markup is built and found unchanged.
    const timeRounds = (still) =>
      page.evaluate(
        ([base, count, keepStill]) => {
          const times = [];
          for (let i = 0; i < count; i++) {
            const payload = structuredClone(base);
            payload.generatedAt = new Date(Date.now() - (i % 2) * 1_000).toISOString();
            if (!keepStill) payload.activity.processCount = (i % 5) + 1;
            const start = performance.now();
            window.__NORVEL_STUB__.fire('snapshot-updated', payload);
            times.push(performance.now() - start);
          }
          times.sort((a, b) => a - b);
          return { mean: times.reduce((a, b) => a + b, 0) / times.length, median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
        },
        [snapshot, rounds, still],
      );
    const report = (what, result) => console.log(`Chromium: ${what.padEnd(26)} ${rounds} rounds: mean ${result.mean.toFixed(2)} ms, median ${result.median.toFixed(2)} ms, p95 ${result.p95.toFixed(2)} ms`);
    report('popover, changing', await timeRounds(false));
    report('popover, still', await timeRounds(true));
    await page.evaluate(() => window.__NORVEL_STUB__.fire('navigate-view', 'dashboard'));
    await page.waitForSelector('.view-dashboard');
    report('dashboard, still', await timeRounds(true));
  } finally {
    await browser.close();
    await server.close();
    site.cleanup();
  }
}

nodePart();
hiddenPagePart();
if (!process.argv.includes('--node')) await browserPart();
