// The machine's load as the system-resources card shows it: rounded percentages with a tone,
// sizes and network rates. The card is updated in place (no render) whenever a sample arrives,
// wherever a screen marks one with `data-sm-card`.

// "danger" from 90 %, "warn" from 70 %, else "ok".
export const loadTone = (percent) => (percent >= 90 ? 'danger' : percent >= 70 ? 'warn' : 'ok');

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

// A size in bytes: one decimal in GB, else whole MB or KB.
export function formatBytes(bytes) {
  const value = Number(bytes) || 0;
  if (value >= GIB) return `${(value / GIB).toFixed(1)} GB`;
  if (value >= MIB) return `${Math.round(value / MIB)} MB`;
  return `${Math.round(value / KIB)} KB`;
}

// A rate in bytes per second: one decimal in MB/s, else whole KB/s or B/s.
export function formatRate(bytesPerSecond) {
  const value = Number(bytesPerSecond) || 0;
  if (value >= MIB) return `${(value / MIB).toFixed(1)} MB/s`;
  if (value >= KIB) return `${Math.round(value / KIB)} KB/s`;
  return `${Math.round(value)} B/s`;
}

const percentOf = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

// What the card shows for a sample: the values by `data-sm` name (gpu only with a GPU sample),
// the two size details and the network line.
export function systemMetricsView(metrics) {
  const sample = metrics ?? {};
  const values = {
    cpu: percentOf(sample.cpu_percent),
    mem: percentOf(sample.mem_percent),
    disk: percentOf(sample.disk_percent),
  };
  if (sample.gpu_percent !== null && sample.gpu_percent !== undefined) values.gpu = percentOf(sample.gpu_percent);
  return {
    values,
    memDetail: `${formatBytes(sample.mem_used)} / ${formatBytes(sample.mem_total)}`,
    diskDetail: `${formatBytes(sample.disk_used)} / ${formatBytes(sample.disk_total)}`,
    net: `↓ ${formatRate(sample.net_down_bps)}   ↑ ${formatRate(sample.net_up_bps)}`,
  };
}

// Writes a sample into every system-resources card of `root`.
export function updateSystemMetricsCards(root, metrics) {
  const view = systemMetricsView(metrics);
  for (const card of root.querySelectorAll('[data-sm-card]')) {
    for (const [name, percent] of Object.entries(view.values)) {
      const tone = loadTone(percent);
      const value = card.querySelector(`[data-sm="${name}"]`);
      if (value) {
        value.textContent = `${Math.round(percent)}%`;
        value.className = `sysmetric-value ${tone}`;
      }
      const bar = card.querySelector(`[data-smbar="${name}"]`);
      if (bar) {
        bar.style.width = `${Math.min(100, Math.max(0, percent))}%`;
        bar.className = tone;
      }
    }
    const text = (selector, content) => {
      const element = card.querySelector(selector);
      if (element) element.textContent = content;
    };
    text('.mem-detail', view.memDetail);
    text('.disk-detail', view.diskDetail);
    text('.gpu-detail', '');
    text('.net', view.net);
  }
}
