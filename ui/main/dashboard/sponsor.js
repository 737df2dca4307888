// The sponsor banner controller: which surface shows a banner, its rotation and its metrics. The
// page calls it at fixed moments; the sponsor feature fills it in.

export const sponsorController = {
  initialState: () => ({}),
  // Whether the window's visibility changed what a surface shows (true asks for a render).
  reevaluateVisibility: () => false,
  showsSurface: (view) => {
    void view;
    return false;
  },
  fetchBanners: async ({ force = false } = {}) => {
    void force;
  },
  scheduleVisibleImpression: () => {},
  syncRotation: () => {},
  flushMetrics: async () => {},
  // The banner of a surface as HTML, or the empty text when it has none.
  renderBanner: (surface) => {
    void surface;
    return '';
  },
};
