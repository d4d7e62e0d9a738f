// Engine facts the page works around, measured on this machine (WebKitGTK 2.50 in the app,
// Debian's Chromium in the browser tests). Everything engine-specific lives here.
//
// - WebKitGTK ignores an unprefixed `user-select: none`; the style sheet writes
//   `-webkit-user-select` beside it, or topic text is selected while dragging.
// - WebKitGTK: measuring text while topic elements are being inserted grows quadratically
//   (10,000 interleaved measurements took 3.5 s against 25–60 ms for each alone). The
//   drawing pass therefore measures everything first and inserts the built elements at once.
// - WebKitGTK: removing 10,000 positioned elements costs about 0.5 s, and building them
//   about as much again; the drawing pass keeps every element whose inputs did not change.
// - WebKitGTK: canvas text measurement with the topic font list, whose first three faces
//   are not installed here, took about 52 µs a call against 16 µs for plain sans-serif;
//   widths are therefore kept per font and text until the page's fonts change.

/** Device pixels per CSS pixel; 1 when the web view reports none. */
export function pixelRatio() {
  const r = globalThis.devicePixelRatio;
  return typeof r === "number" && r > 0 ? r : 1;
}

export const nextFrame = (callback) => requestAnimationFrame(callback);

/** Empties an element in one step rather than child by child. */
export function clearChildren(element) {
  element.textContent = "";
}
