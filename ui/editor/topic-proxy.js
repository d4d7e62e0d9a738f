// The rule by which typing on the hidden topic input proxy starts a topic edit, without the
// page: composition start and end, input events and the keys that belong to an input method.
// The engines differ (see ../engine.js); the rule is written so both sequences end in exactly
// one edit holding the composed text.
export { isInputMethodKey } from "../engine.js";

/**
 * `effects`: `value()` and `clear()` of the proxy, `canBegin()` (one topic selected and
 * primary), `begin(text)` (opens the editor with that starting text) and `defer(fn)` (a
 * zero-delay timer).
 */
export function createTopicProxy(effects) {
  let composing = false;

  // Begins an edit from the proxy's text; nothing while composing or with an empty proxy, so
  // a second end of the same composition finds nothing left to begin.
  function beginFromProxy() {
    if (composing) return false;
    const text = effects.value();
    if (!text) return false;
    // Typed with no single topic to take it: dropped now, so it never joins a later edit.
    if (!effects.canBegin()) {
      effects.clear();
      return false;
    }
    effects.clear();
    effects.begin(text);
    return true;
  }

  return {
    get composing() {
      return composing;
    },
    compositionStart() {
      composing = true;
    },
    compositionEnd() {
      composing = false;
      effects.defer(beginFromProxy);
    },
    input(event = {}) {
      if (composing || event.isComposing) return false;
      return beginFromProxy();
    },
    beginFromProxy,
    // Committed text an edit has not begun from yet (its deferred begin is still to run):
    // handed to an editor that opens first, which a frame can do on a busy page.
    take() {
      if (composing) return "";
      const text = effects.value();
      if (text) effects.clear();
      return text;
    },
    reset() {
      composing = false;
    },
  };
}
