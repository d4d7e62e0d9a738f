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
// - WebKitGTK: canvas text measurement once took about 52 µs a call with the topic font
//   list against 16 µs for plain sans-serif. With one context per font (text-measure.js)
//   it costs 10–16 µs a call with the full list, with the list cut to its first installed
//   face and with sans-serif alike, at identical widths; widths are kept per font and text
//   until the page's fonts change, and cutting the list buys nothing.
// - WebKitGTK under Xvfb: a small visible change of the canvas (one topic's colour, one
//   connector's width, a class that adds a shadow) usually cost a frame of 100–200 ms on
//   a loaded machine, about the same at 1,000 and 10,000 topics; a change that draws
//   nothing new costs one ordinary frame. Patching a kept element in place, layout
//   containment on topics or the layer, and compositing the layers (will-change) did not
//   make that frame cheaper; compositing made it several times dearer at 10,000 topics.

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
