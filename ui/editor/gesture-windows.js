// The time windows of pointer gestures on topics, measured between the input events' own
// time stamps (see ../engine.js): a double press, and the plain clicks ignored after a
// double press or a drag. A busy page runs the handlers late but leaves the stamps alone.

export const DOUBLE_PRESS_MS = 500;
export const CLICK_SUPPRESS_MS = 250;

/** Whether a press on `id` at `time` and the remembered press {id, time} make a double press. */
export function isDoublePress(last, id, time) {
  return Boolean(last) && last.id !== "" && last.id === id && time - last.time <= DOUBLE_PRESS_MS;
}

/** Plain clicks on topics do nothing until 250 ms after `time` (never shortens the span). */
export function suppressClicksAfter(state, time) {
  state.suppressNodeEditUntil = Math.max(state.suppressNodeEditUntil || 0, time + CLICK_SUPPRESS_MS);
}

/** Whether a plain click at `time` is still to be ignored. */
export function clickSuppressed(state, time) {
  return time < (state.suppressNodeEditUntil || 0);
}
