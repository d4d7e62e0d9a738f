// A focus asked for on a later frame. On a busy machine that frame can come long after the
// ask, and by then the user may have given the focus elsewhere (a field clicked, the search
// opened, a dialog shown): that focus stays. The focus is taken only when it is still where
// it was at the ask, or was lost to the page because its element went away.
// `frame(callback)`: the next animation frame; `doc`: the document (activeElement, body).
export function focusOnNextFrame(frame, focus, doc) {
  const from = doc.activeElement;
  frame(() => {
    const now = doc.activeElement;
    if (now && now !== from && now !== doc.body) return;
    focus();
  });
}
