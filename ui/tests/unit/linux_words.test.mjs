// A Linux build names Linux's own counterparts (log-in, the desktop's tray settings, a terminal, an
// install command that runs here), never Windows: every registered view, layer and dashboard
// screen, the settings' tabs, the connector's install states and the tray's texts are drawn in all
// four languages and searched for Windows-only words.
import assert from 'node:assert/strict';
import test, { mock } from 'node:test';
import { WHATS_NEW_SLIDE_COUNT } from '../../main/history/recap.js';
import { COPY_SNIPPETS } from '../../main/spine/actions.js';
import { HOST_PLATFORM } from '../../main/spine/constants.js';
import { viewText } from '../../main/spine/i18n.js';
import { currentRenderContext, renderWindow } from '../../main/spine/render.js';
import { resolveRoute } from '../../main/spine/routes.js';
import { DASHBOARD_TEXTS } from '../../main/spine/texts/dashboard.js';
import { LINUX_TEXTS } from '../../main/spine/texts/linux.js';
import { MAIN_TEXTS } from '../../main/spine/texts/main.js';
import { trayPreferencesPayload } from '../../main/spine/tray-preferences.js';
import { deliver, FALLBACK_SNAPSHOT, FIRST_RUN_DONE, freshSnapshot, renderEverything, richSnapshot, startPage } from './support/page.mjs';

const LANGUAGES = ['en', 'ko', 'ja', 'zh-Hans'];
// Windows, its shell and its taskbar, in every language the page speaks.
const WINDOWS_WORDS = /windows|powershell|taskbar|\.exe\b|작업 ?표시줄|タスクバー|任务栏|irm\s+\S+\s*\|\s*iex/i;
// A macOS program file (Codex.app) is no more a Linux word than a Windows one.
const MAC_PROGRAM = /\b[A-Z]\w*\.app\b/;

// The words a user reads, piece by piece: each text between tags, and the attributes that show as
// text (tooltips, labels, hints).
function readable(html) {
  const attributes = [...html.matchAll(/\s(?:title|aria-label|placeholder|alt|data-tooltip)="([^"]*)"/g)].map((match) => match[1]);
  const texts = html.replace(/<style[\s\S]*?<\/style>/g, '<>').split(/<[^>]*>/);
  return [...texts, ...attributes]
    .map((text) => text.replace(/&amp;/g, '&').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/\s+/g, ' ').trim())
    .filter(Boolean);
}

// The page states that change the connector's and the settings' words.
const INSTALL_STATES = [
  { phase: 'idle', logTail: '', completedAt: '' },
  { phase: 'running', logTail: '', completedAt: '' },
  { phase: 'failed', logTail: 'connector release digests are not configured in this build', completedAt: '2026-12-14T09:00:00Z' },
  { phase: 'failed', logTail: 'EMBEDDED_PYTHON_FAILED: no python', completedAt: '2026-12-14T09:00:00Z' },
  { phase: 'manualRequired', logTail: 'Browser preview', completedAt: '2026-12-14T09:00:00Z' },
  { phase: 'succeeded', logTail: '', completedAt: '2026-12-14T09:00:00Z' },
];
const SETTINGS_TABS = ['general', 'privacy', 'updates', 'notifications', 'developer'];
const UPDATES = [
  { state: 'idle', lastCheckedAt: 0 },
  { state: 'latest', version: '26.47.5', hasInstaller: false, lastCheckedAt: Date.now() },
  { state: 'available', version: '26.48.0', hasInstaller: true, assets: ['norvel.AppImage'], lastCheckedAt: Date.now() },
  { state: 'error', error: 'No update info was found.', lastCheckedAt: Date.now() },
];

// The process scan's snapshot as this program's native side sends it.
const SCAN_SNAPSHOT = Object.freeze({ ...FALLBACK_SNAPSHOT, source: 'process-scan', connectorVersion: 'windows-process-scan' });

test('the build runs on Linux', () => {
  assert.equal(HOST_PLATFORM, 'linux');
});

// Draws everything once; each offending text once per group (Reflect and what's new, or the
// rest), with the first place it was drawn.
let swept = null;
function sweep() {
  if (swept) return swept;
  swept = { rest: new Map(), reflectAndWhatsNew: new Map() };
  const look = (where, html) => {
    const group = /history\/reflect|whats-new|what's new/.test(where) ? swept.reflectAndWhatsNew : swept.rest;
    for (const text of readable(html)) if ((WINDOWS_WORDS.test(text) || MAC_PROGRAM.test(text)) && !group.has(text)) group.set(text, where);
  };
  mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  try {
    const draw = () => renderWindow(currentRenderContext());
    for (const language of LANGUAGES) {
      for (const snapshot of [null, freshSnapshot(), richSnapshot(), SCAN_SNAPSHOT]) {
        const state = startPage({ ...FIRST_RUN_DONE, 'norVel.devKitUnlocked': '1' });
        state.language = language;
        deliver('snapshot-updated', structuredClone(snapshot));
        mock.timers.runAll();
        const source = snapshot?.source ?? 'none';
        for (const install of INSTALL_STATES) {
          state.connectorInstall = { ...install };
          state.connectorInstalling = install.phase === 'running';
          state.setupAutomation = install.phase === 'failed' ? { running: false, status: 'failed', error: install.logTail } : { running: false, status: '', error: '' };
          for (const { name, html } of renderEverything(state)) look(`${language} ${source} ${install.phase} ${name}`, html);
        }
        Object.assign(state, { view: 'settings', dashboardRoute: resolveRoute('settings') });
        for (const tab of SETTINGS_TABS) {
          for (const update of UPDATES) {
            Object.assign(state, { settingsTab: tab, update: { ...update } });
            look(`${language} ${source} settings ${tab} ${update.state}`, draw());
          }
        }
        for (const startup of [{ enabled: true, status: 'enabled' }, { enabled: false, status: 'error' }, { enabled: false, status: 'unknown', loading: true }]) {
          state.startup = { loading: false, message: '', ...startup };
          for (const view of ['setup', 'settings']) {
            Object.assign(state, { view, settingsTab: 'general' });
            look(`${language} ${source} ${view} startup ${startup.status}`, draw());
          }
        }
        for (let slide = 0; slide < WHATS_NEW_SLIDE_COUNT; slide++) {
          for (const [view, modal] of [['whats-new', false], ['dashboard', true]]) {
            Object.assign(state, { view, corvaneSlide: slide, corvaneModalOpen: modal });
            look(`${language} ${source} what's new slide ${slide}${modal ? ' (dialog)' : ''}`, draw());
          }
        }
        state.corvaneModalOpen = false;
        look(`${language} tray`, JSON.stringify(trayPreferencesPayload(state, globalThis.localStorage)));
      }
    }
    for (const [key, text] of Object.entries(COPY_SNIPPETS)) look(`the ${key} snippet`, text);
  } finally {
    mock.timers.reset();
  }
  return swept;
}

const listed = (group) => [...group].map(([text, where]) => `${where}: ${text}`);

test('no screen, settings tab, connector state, tray text or copied command of the Linux build names Windows, PowerShell, the taskbar or an .exe', () => {
  assert.deepEqual(listed(sweep().rest), []);
});

// Reflect's and what's new's words change with Reflect's behaviour on Linux, in their own line of
// work; until then this case lists what they still say.
test("Reflect and what's new name no Windows either", () => {
  assert.deepEqual(listed(sweep().reflectAndWhatsNew), []);
});

test("the Linux texts replace texts the tables have, with the same keys and kinds in all four languages", () => {
  const keys = Object.keys(LINUX_TEXTS.en).sort();
  for (const language of LANGUAGES) {
    assert.deepEqual(Object.keys(LINUX_TEXTS[language]).sort(), keys, language);
    for (const key of keys) {
      assert.equal(typeof LINUX_TEXTS[language][key], typeof LINUX_TEXTS.en[key], `${language} ${key}`);
      const own = LINUX_TEXTS[language][key];
      assert.equal(viewText(language, key, 'CMD'), typeof own === 'function' ? own('CMD') : own, `${language} ${key} is what the page says`);
      assert.ok(Object.hasOwn(MAIN_TEXTS[language], key) || Object.hasOwn(DASHBOARD_TEXTS[language], key), `${language} ${key} replaces a table's text`);
    }
  }
});
