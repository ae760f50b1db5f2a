// The one time format of the console: UTC, 24-hour, with milliseconds and the zone, as aclhost
// writes it on standard output (2026-12-18T20:57:43.123Z).
export function formatTime(ms) {
  return new Date(ms).toISOString();
}
