// Page-wide constants: the product's identity, the maker's services, the connector's address and
// the periods of the page's timers. Pure; the account-API override reads the storage it is given.
// Every address the page fetches lies on one of the hosts of hosts.js.
import { PAGE_HOSTS } from './hosts.js';
import { trimEndOf } from './text.js';

export const APP_NAME = 'Nor Vel';
export const APP_VERSION = '26.47.5';
// The operating system this build runs on: what facts sent to peers (telemetry, the device record,
// the announcement query, the alert relay) and texts about the user's own system name.
export const HOST_PLATFORM = 'linux';
export const HOST_PLATFORM_NAME = 'Linux';
// The release whose what's-new slides the page shows once.
export const WHATS_NEW_RELEASE_ID = 'marrowby-2026.09';
export const REQUIRED_CONNECTOR_VERSION = '26.47.2';

const CODE_HOST = PAGE_HOSTS.codeHost;
const CODE_HOST_API = PAGE_HOSTS.codeHostApi;
const RELEASE_REPOSITORY = 'dalmore/norvel-releases';
const CONNECTOR_REPOSITORY = 'dalmore/norvel-connectors';

export const CONNECTOR_INSTALL_SCRIPT_URL = `https://raw.githubusercontent.com/${CONNECTOR_REPOSITORY}/v${REQUIRED_CONNECTOR_VERSION}/install.ps1`;
// The connector's folder: a checkout of its release, whose own install step sets it up.
const CONNECTORS_DIR = '~/.norvel/connectors';
// The command a user pastes to install the connector by hand: PowerShell's on Windows; elsewhere
// the release checked out into the connector's folder and its install step run by Python 3.
export const CONNECTOR_INSTALL_COMMAND =
  HOST_PLATFORM === 'windows'
    ? `irm ${CONNECTOR_INSTALL_SCRIPT_URL} | iex`
    : `git clone --depth 1 --branch v${REQUIRED_CONNECTOR_VERSION} ${CODE_HOST}/${CONNECTOR_REPOSITORY}.git ${CONNECTORS_DIR} && python3 ${CONNECTORS_DIR}/scripts/install.py --repo-dir ${CONNECTORS_DIR} install`;
// The manual install's last step, a first snapshot from the connector just installed. Elsewhere
// than on Windows it names the connector's own launcher in its folder: a bare "norvel" there may
// be this program, which takes no such command.
export const CONNECTOR_SNAPSHOT_COMMAND =
  HOST_PLATFORM === 'windows' ? 'norvel snapshot' : `${CONNECTORS_DIR}/bin/norvel snapshot`;
export const CONNECTOR_SKILL_URL = `${CODE_HOST}/${CONNECTOR_REPOSITORY}/tree/main/skills/norvel-usage`;

export const RELEASE_LIST_URL = `${CODE_HOST_API}/repos/${RELEASE_REPOSITORY}/releases?per_page=30`;
export const LATEST_RELEASE_URL = `${CODE_HOST}/${RELEASE_REPOSITORY}/releases/latest`;

// The address of a page of the release repository's releases, as the browser would go to it
// ("." and ".." segments resolved), when `text` is one: https, no user or port, the code host's
// own host, a path under the repository's releases; else null. The release list names the page of
// each release, and nothing else it names may be opened as one.
export function releasePageUrl(text) {
  let url;
  try {
    url = new URL(String(text ?? ''));
  } catch {
    return null;
  }
  const home = new URL(CODE_HOST);
  const releases = `/${RELEASE_REPOSITORY}/releases`;
  const onReleases = url.pathname === releases || url.pathname.startsWith(`${releases}/`);
  const plain = url.username === '' && url.password === '' && url.port === '';
  return url.protocol === 'https:' && url.hostname === home.hostname && plain && onReleases ? url.href : null;
}
export const ISSUE_TRACKER_URL = `${CODE_HOST}/${RELEASE_REPOSITORY}/issues`;
export const UPDATE_MANIFEST_ASSET = 'latest-windows.json';
export const DEFAULT_REQUEST_TIMEOUT_MS = 10_000;

export const MAKER_SITE_URL = PAGE_HOSTS.makerSite;
export const PRIVACY_URL = `${MAKER_SITE_URL}/privacy`;
export const TRENDS_DATA_URL = `${MAKER_SITE_URL}/api/trends`;
export const TRENDS_PAGE_URL = `${MAKER_SITE_URL}/trends`;
export const TELEMETRY_BASE_URL = PAGE_HOSTS.makerTelemetry;
export const DISCOVER_BASE_URL = PAGE_HOSTS.makerDiscover;
const DEFAULT_ACCOUNT_API_BASE = PAGE_HOSTS.makerAccountApi;
export const POPOVER_SPONSOR_SURFACE = 'popover_compact';
export const TASKBAR_SETTINGS_URL = 'ms-settings:taskbar';

// The desktop sign-in's Google OAuth client id (public by design; it names the client only).
export const GOOGLE_CLIENT_ID = '604218937551-q8w3e7r1t9y5u2i6o4p0a3s8d1f7g5h2.apps.googleusercontent.com';

export const CONNECTOR_BASE_URL = PAGE_HOSTS.connector;
export const CONNECTOR_SNAPSHOT_URL = `${CONNECTOR_BASE_URL}/v1/snapshot`;
export const CONNECTOR_USAGE_URL = `${CONNECTOR_BASE_URL}/v1/usage`;
export const CONNECTOR_HEALTH_URL = `${CONNECTOR_BASE_URL}/healthz`;
// The connector's address as the pages name it, until the native side names the one in use.
export const DEFAULT_CONNECTOR_ENDPOINT = new URL(CONNECTOR_BASE_URL).host;
export const CONNECTOR_CONFIG_URL = `${CONNECTOR_BASE_URL}/v1/config`;

export const DEFAULT_PET = 'cuteCatOrange';

export const HOURLY_USAGE_RETENTION_DAYS = 30;
export const PROJECT_DAILY_RETENTION_DAYS = 365;

export const BROWSER_SNAPSHOT_POLL_MS = 2_000;
export const UPDATE_CHECK_INTERVAL_MS = 86_400_000;
export const TELEMETRY_FLUSH_INTERVAL_MS = 60_000;
export const TELEMETRY_USAGE_SAMPLE_INTERVAL_MS = 900_000;
export const SPONSOR_METRICS_FLUSH_INTERVAL_MS = 30_000;
export const SESSION_PING_INTERVAL_MS = 21_600_000;
export const NEWS_CHECK_INTERVAL_MS = 1_800_000;

export const NOTIFICATION_INBOX_LIMIT = 120;
export const QUIET_HOURS_DEFAULT_START = 1320;
export const QUIET_HOURS_DEFAULT_END = 480;
export const NOTIFICATION_COALESCE_MS = 300_000;
export const ANNOUNCEMENTS_REFRESH_MS = 21_600_000;
export const QUOTA_ALERT_THRESHOLDS = Object.freeze([80, 90, 95]);
export const QUOTA_RESET_FROM_PERCENT = 30;
export const QUOTA_RESET_TO_PERCENT = 10;
export const QUOTA_ALERT_REPEAT_MS = 1_800_000;
export const SNAPSHOT_AGE_LIMIT_MS = 600_000;
export const QUOTA_UPLOAD_SPACING_MS = 300_000;
export const DISCOVER_FRESHNESS_MS = 300_000;
export const TRENDS_FRESHNESS_MS = 300_000;
export const PIN_REMOTE_CONFIG_REFRESH_MS = 21_600_000;
export const PIN_LIVE_EVALUATION_SPACING_MS = 60_000;
export const PIN_PROJECT_DAY_RETENTION_DAYS = 200;
export const PIN_FINAL_HOUR_MINIMUM_TOKENS = 1_000_000;
export const HUB_SUMMARY_FRESHNESS_MS = 120_000;
export const USAGE_ROLLUP_DAYS = 7;
export const USAGE_ROLLUP_TOKEN_CAP = Number.MAX_SAFE_INTEGER;
export const REPORT_PERIODS = Object.freeze(['daily', 'weekly', 'monthly']);

export const ACCOUNT_API_OVERRIDE_KEY = 'norvel.audit.proApiBaseURL';

const trimSlashes = (text) => trimEndOf(text, '/');

// The account API base: a stored developer override when it is a plain loopback http URL with a
// port (nothing after it), else the maker's API. A storage failure keeps the default.
export function accountApiBase(storage) {
  let stored = null;
  try {
    stored = storage?.getItem(ACCOUNT_API_OVERRIDE_KEY) ?? null;
  } catch {
    stored = null;
  }
  if (typeof stored === 'string') {
    const candidate = trimSlashes(stored.trim());
    if (/^http:\/\/(127\.0\.0\.1|localhost):[0-9]{2,5}$/i.test(candidate)) return candidate;
  }
  return trimSlashes(DEFAULT_ACCOUNT_API_BASE);
}

export function signInConfigured(apiBase, clientId = GOOGLE_CLIENT_ID) {
  return apiBase.length > 0 && clientId.length > 0;
}
