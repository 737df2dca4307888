// Announcements and the news check. The notifications feature fills these in.

export async function refreshAnnouncements({ force = false } = {}) {
  void force;
}

// One pass of the news check (run now and every half hour).
export async function runNewsCheck() {}

// Re-arms the timer that releases held notifications when quiet hours end.
export function rearmQuietHours() {}
