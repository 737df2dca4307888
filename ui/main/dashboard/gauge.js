// The gauge model shared by the popover and the overview, for the current snapshot. The overview
// fills it in; until then there is no gauge to draw.
export function softGaugeModel() {
  return null;
}
