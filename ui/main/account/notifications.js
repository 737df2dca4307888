// Notifications and alerts. The notifications feature fills these in.

// Re-arms the timer that releases held notifications when quiet hours end.
export function rearmQuietHours() {}
