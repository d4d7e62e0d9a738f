// Durations of the phases of a drawing pass, for the benchmark (`hooks.timings`).
export function phaseClock() {
  let last = performance.now();
  const laps = {};
  return {
    laps,
    lap(name) {
      const t = performance.now();
      laps[name] = t - last;
      last = t;
    },
  };
}
