// Follows one pointer gesture on the whole window from its press to its end. Besides the
// release and the cancel, a gesture ends as abandoned when its release can no longer
// arrive: the window lost the focus or was hidden (a window switch mid-drag), or a move
// came with the primary button no longer held (the release went elsewhere). An abandoned
// gesture must leave nothing behind and never act on a later click.

/**
 * `onMove(event)`; `onEnd(event, how)` runs once, `how` being "release", "cancel" or
 * "abandon" (then `event` may be null). Answers a function that abandons the gesture.
 */
export function followPointer({ win = window, doc = document, onMove, onEnd }) {
  let live = true;
  const finish = (event, how) => {
    if (!live) return;
    live = false;
    win.removeEventListener("pointermove", move, true);
    win.removeEventListener("pointerup", up, true);
    win.removeEventListener("pointercancel", cancel, true);
    win.removeEventListener("blur", blur);
    doc.removeEventListener("visibilitychange", hidden);
    onEnd(event, how);
  };
  const move = (event) => {
    if ((event.buttons & 1) === 0) finish(event, "abandon");
    else onMove(event);
  };
  const up = (event) => finish(event, "release");
  const cancel = (event) => finish(event, "cancel");
  const blur = () => finish(null, "abandon");
  const hidden = () => {
    if (doc.visibilityState === "hidden") finish(null, "abandon");
  };
  win.addEventListener("pointermove", move, true);
  win.addEventListener("pointerup", up, true);
  win.addEventListener("pointercancel", cancel, true);
  win.addEventListener("blur", blur);
  doc.addEventListener("visibilitychange", hidden);
  return () => finish(null, "abandon");
}
