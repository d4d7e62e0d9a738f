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
// - WebKitGTK under Xvfb: any change that makes the page lay out (a new element, a
//   class that adds a shadow or outline) lays out the whole flat topic layer, 10-20 ms at
//   10,000 topics, and the frame that paints it costs 50-130 ms more; a colour change
//   that needs no layout costs one ordinary frame. A running transition of a topic's
//   shadow repeats that layout in every frame, so a selection change updates its topics
//   in place (no new element, no read) and large maps draw without topic transitions
//   (ui/canvas/renderer.js). Compositing the layers (will-change: several times dearer)
//   and shadows kept but transparent did not help; layout containment on the whole layer
//   did not either, but topics in groups of 128, each a contained containing block of its
//   own, lay out one group instead of all (about 1 ms instead of 10-20 ms).
// - Chromium 156: under a transform that is not composited (the world's view transform),
//   once everything was painted (the starter map at start-up), everything stays painted:
//   Chromium stops working out what is in view there. So all 10,000 topics were painted
//   (hiding the groups out of view took a selection's paint from 18 to 1 ms), and any
//   change of the paint chunks (a selection moves the width handle and the collapse
//   toggles, and its outline and shadow widen the topic's painted area) had all of them
//   sorted into compositing layers again: about 70 ms a selection, against 4 ms when only
//   the topics near the view are painted. An invisible outline far beyond any view
//   (`.world-extent`, in the world) keeps the world from ever being painted whole.
//   Compositing the world (will-change) gives the same, but changes the antialiasing.
// - WebKitGTK: once the page has loaded a large SVG as an image (an export's picture of
//   10,000 topics), adding or removing a non-passive wheel listener makes the next layout
//   break and shape the text of every topic again: 1.5-2 s at 10,000 topics, against 1 ms
//   without the picture, drawn or not, and also after the image has let it go. The export's wheel
//   blocker therefore stays registered and acts only while an export runs (ui/export/menu.js).
// - WebKitGTK: every inline style declaration of a topic element is parsed and resolved
//   per element, so a topic's inline style holds only what its classes do not give.
// - Both engines: a pressed-and-prevented canvas press keeps the focus in an open topic
//   editor. Removing a focused editor fires no blur in WebKitGTK (the typed text would be
//   lost) and a synchronous blur in Chromium (the save would run inside the redraw). An open
//   edit is therefore ended explicitly, saving it, before a canvas press and before every
//   redraw (ui/canvas/inline-editor.js, the `endOpenEdit` effect of ui/editor/state.js).
//   The canvas tab's rename field is finished the same way before the strip is rebuilt,
//   and only its first finish counts (ui/canvas/canvas-tabs.js).
// - WebKitGTK 2.50 keeps a scroller's offset in whole CSS pixels at a device pixel ratio of 1,
//   cutting the fraction (scrollLeft = 300.5 reads back 300, 100.6 reads 100).
//   The view therefore sets offsets on the pixel grid, reads back the offset it set, and
//   tells the user's scrolls from its own by where it put the scroller, not by when the
//   event comes (ui/canvas/viewport.js).
// - WebKitGTK: the canvas scroller's bars take room, 11 px each (the style sheet's
//   ::-webkit-scrollbar size), from the other axis's view; Chromium under the browser tests
//   (headless) draws none. A bar that a drawing brings on one axis narrows the other, and a
//   scroll space sized to the view read before it then overflows by those 11 px (a range and
//   a bar on an axis that fits). The view reads the bar's thickness once and counts the bars
//   before it writes the scroll space's size (ui/canvas/viewport.js, `scrollSpace` in
//   ui/layout/viewport.js).
// - WebKitGTK: a focused text field's caret blinks, and every blink repaints the caret's box
//   clipped to the field, which paints a frame whether or not anything shows: the hidden
//   topic input proxy (1 × 1 px, transparent, clip-path) in the window kept the idle web
//   process at 5-10 % of a core with a topic selected, against 0.1-0.3 % with nothing
//   focused; a transparent caret colour changed nothing, nor did scale(0). No frame is
//   painted for a field wholly outside the window (0.3-0.7 %), nor for one inside an
//   element of no size fixed to the window, wherever that stands (0.25-0.9 % at the
//   window's middle, with or without `contain` or overflow: hidden on it; the same field
//   at the same place outside it 7.5-9.1 %). The proxy therefore stands in such an anchor,
//   which also contains its paint, so nothing of it can show (ui/styles.css); see
//   bench/idle.bench.js. Not of no size itself, which rests as well: Chromium then loses the
//   field's text positions (a committed composition leaves the caret before its text, so a
//   composition begun before that text is taken goes in front of it, or replaces it).
// - WebKitGTK tells the input method where to show its candidates by the focused field's
//   caret box, unclipped; a box at the window's corner tells it nothing it uses: with the
//   proxy at (−1, −1) or at (0, 0) IBus kept its own default, the screen's bottom-left
//   corner (its list at (0, 935) on a 1,600 × 1,000 screen); at (20, 20) the list stood at
//   (20, 39), under the proxy's 19 px caret. It tells a new place only while a composition
//   runs: the field moved, refocused, its selection or text changed before the first key,
//   the list still showed first where the last composition had it (traced with xev), then
//   moved at once. The proxy's anchor therefore goes under the selected topic as a
//   composition starts (ui/canvas/selection-view.js), and its caret is 1 px high, so the
//   list stands right under the topic's text.
// - WebKitGTK, input-method typing on the topic input proxy: the first key arrives as
//   keydown with keyCode 229 and key "Unidentified" without the composing flag, and one
//   commit ends the composition with two compositionend events. Chromium sends neither.
//   `isInputMethodKey` below catches the first key; the proxy begins at most one edit,
//   because the second end finds the proxy already emptied (ui/editor/topic-proxy.js).
// - WebKitGTK under X reports Shift+Tab as key "Unidentified" with code "Tab" and keyCode 9
//   (Chromium says "Tab"). `keyName` names such a key from its code, or its legacy key
//   code, unless the event belongs to an input method (keyCode 229).
// - Both engines stamp an input event with the time the input happened (`timeStamp`, on
//   the page's monotonic clock); a handler may run much later on a busy page, so gesture
//   windows are measured between time stamps (`eventTime`).
// - Moving the focus away from the proxy while an input method composes in it ends the
//   composition with its raw text (the pinyin) in Chromium; the text editor therefore
//   opens only once the proxy's composition has ended (ui/canvas/inline-editor.js).
// - WebKitGTK 2.50 clipboard: while another program's clipboard holds a picture, the paste
//   event's clipboardData lists neither the picture nor, often, the text beside it (text
//   and a PNG: no types at all; HTML, text and a PNG: only text/html), whereas
//   navigator.clipboard.read() called inside the paste handler returns all of them (5-70 ms).
//   The paste handler takes that road whenever the event shows no text of its own
//   (`readClipboardContents`). Chromium puts the picture on clipboardData as a file.
// - WebKitGTK 2.50 clipboard: a private type written in a copy event travels under the
//   engine's own target "org.webkitgtk.WebKit.custom-pasteboard-data", so only web views of
//   this engine (this program's other windows) read it back; other programs get the HTML
//   flavour re-serialised by the engine (attributes kept, style rewritten) and the text.
// - WebKitGTK 2.50 clipboard: setData("text/html") sanitises the markup inside the copy
//   handler and hands it to the UI process afterwards, at a cost that grows with its length
//   (measured under load: a 10,000-topic copy with 99 pictures, 59 Mi characters of HTML,
//   held the page about 25 s; the same HTML without the pictures and the payload 7 s); the
//   private type costs only its hand-over (26 Mi characters: 4.5 s). See bench/clipboard.bench.js.
//   A large copy therefore writes its HTML as the styled list alone (`LARGE_COPY_HTML_CHARS`):
//   measured at a load of 10-15, the 4.8 Mi characters of a 10,000-topic list cost 2.3 s in
//   setData and 1-2 s after it; the private type's 26 Mi characters 2-7 s after the handler;
//   both together 9-14 s. Writing the private type with every non-ASCII character escaped
//   (an 8-bit string) bought 0-20 % and is not done. Where the window can own the clipboard
//   (the desktop shell), a large copy is not given to the engine at all: the handler cancels
//   the event without writing anything, which leaves the clipboard as it was, and the
//   window takes it with the three flavours (ui/canvas/clipboard-events.js). The private
//   type then reaches another window only through the window (`readTopicClipboard`).
// - WebKitGTK (JavaScriptCore): TextEncoder.encode takes about 0.4 s for the 26 Mi
//   characters of a 10,000-topic copy with pictures, as long as building them; in parts of
//   half a million characters, a few per task, the page keeps drawing (ui/shell/desktop-app.js).
// - WebKitGTK (JavaScriptCore): JSON.stringify over 26 Mi characters of picture data took
//   1.2-1.3 s; the same text joined from pieces with the data put in as it stands 0.1-0.16 s
//   (ui/clipboard/topics.js, `clipboardPayloadText`).
// - WebKitGTK: navigator.clipboard.writeText needs a user gesture (a keydown counts); a
//   hidden text area and the copy command work as the fallback (ui/canvas/clipboard-events.js).

// - WebKitGTK: a colour input opens a GTK colour dialog that takes the focus from the input
//   (blur while the dialog is open; the chosen colour then arrives as input and change). A
//   focus-bound colour edit therefore takes its start snapshot at the first input when none
//   is held (ui/panels/color-input.js), or it would record nothing or two entries.

// - Both engines lay a line of text out with the font's ascent and descent in whole pixels
//   (canvas fontBoundingBoxAscent/Descent answer them so in both: 26 and 7 for bold 28 px
//   DejaVu Sans) and cut the leading above the content area down to a whole pixel: at
//   28 px and line height 1.3 the text starts 1 px, not 1.7 px, below the line's top. The
//   export SVG places its baselines the same way (ui/export/svg.js, `lineBaselines`).
//   WebKitGTK also rounds the line height itself (36.4 px to 36; Chromium keeps 36.39),
//   which the export does not follow: either way its lines stay within a pixel.

/** Device pixels per CSS pixel; 1 when the web view reports none. */
/**
 * Above this many characters of payload, picture data and list, a topic copy writes its HTML
 * flavour as the styled list alone (ui/clipboard/topics.js): the setData cost above.
 */
export const LARGE_COPY_HTML_CHARS = 4 * 1024 * 1024;

export function pixelRatio() {
  const r = globalThis.devicePixelRatio;
  return typeof r === "number" && r > 0 ? r : 1;
}

export const nextFrame = (callback) => requestAnimationFrame(callback);

/** Empties an element in one step rather than child by child. */
export function clearChildren(element) {
  element.textContent = "";
}

const KEYS_BY_CODE = {
  Tab: "Tab",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Escape: "Escape",
  Backspace: "Backspace",
  Delete: "Delete",
  Insert: "Insert",
  F2: "F2",
  Space: " ",
  ArrowLeft: "ArrowLeft",
  ArrowRight: "ArrowRight",
  ArrowUp: "ArrowUp",
  ArrowDown: "ArrowDown",
};
const KEYS_BY_KEY_CODE = {
  8: "Backspace",
  9: "Tab",
  13: "Enter",
  27: "Escape",
  32: " ",
  37: "ArrowLeft",
  38: "ArrowUp",
  39: "ArrowRight",
  40: "ArrowDown",
  45: "Insert",
  46: "Delete",
  113: "F2",
};

/**
 * The key's name; an unidentified key is named from its code or legacy key code (see the
 * note above). A letter is named from its code only with Ctrl or Meta held, where the
 * layout's character does not matter.
 */
export function keyName(event) {
  const key = typeof event.key === "string" ? event.key : "";
  if (key !== "" && key !== "Unidentified") return key;
  if (event.keyCode === 229 || event.isComposing) return key;
  const code = typeof event.code === "string" ? event.code : "";
  if (Object.hasOwn(KEYS_BY_CODE, code)) return KEYS_BY_CODE[code];
  if ((event.ctrlKey || event.metaKey) && /^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  return Object.hasOwn(KEYS_BY_KEY_CODE, event.keyCode) ? KEYS_BY_KEY_CODE[event.keyCode] : key;
}

// - WebKitGTK 2.50: a search-type input keeps Escape to itself: the first press empties it
//   (an input event), and no press reaches a modal dialog around it (no cancel event, the
//   dialog stays open); Chromium closes the dialog. A search field inside a dialog therefore
//   closes its dialog itself (`escapeClosesDialog`).

/**
 * Escape in `field` closes `dialog` (see the note above); the press goes no further, so
 * what lies behind the dialog keeps its own Escape. An input method's Escape is left alone.
 */
export function escapeClosesDialog(field, dialog) {
  field.addEventListener("keydown", (event) => {
    if (isInputMethodKey(event) || keyName(event) !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    if (dialog.open) dialog.close();
  });
}

/** Whether a key event belongs to an input method (see the notes on WebKitGTK above). */
export function isInputMethodKey(event, composing = false) {
  if (composing || event.isComposing || event.keyCode === 229) return true;
  const key = keyName(event);
  return key === "Process" || key === "Unidentified";
}

/** When the input happened, in ms of the page's monotonic clock (see the note above). */
export function eventTime(event) {
  const stamp = event && event.timeStamp;
  return typeof stamp === "number" && Number.isFinite(stamp) && stamp > 0 ? stamp : performance.now();
}

/** Whether a paste event's clipboardData lists any text flavour. */
export function clipboardTextTypes(data) {
  const types = data && data.types ? [...data.types] : [];
  return types.some((type) => type === "text/plain" || type === "text/html" || type === "text/uri-list");
}

/**
 * What the asynchronous clipboard holds, read inside a paste handler (see above): the first
 * picture of one of `imageTypes` as a File without a name, and the plain text; both empty when
 * the read is refused.
 */
export async function readClipboardContents(imageTypes) {
  const found = { picture: null, plain: "" };
  const clipboard = globalThis.navigator?.clipboard;
  if (!clipboard || typeof clipboard.read !== "function") return found;
  try {
    for (const item of await clipboard.read()) {
      for (const type of item.types) {
        const lower = type.toLowerCase();
        if (!found.picture && imageTypes.includes(lower)) {
          found.picture = new File([await item.getType(type)], "", { type: lower });
        } else if (lower === "text/plain" && found.plain === "") {
          found.plain = await (await item.getType(type)).text();
        }
      }
    }
  } catch {
    // Refused or emptied meanwhile: nothing to paste.
  }
  return found;
}

// - WebKitGTK 2.50, canvas limits: a canvas of up to 268,435,456 pixels gives a context, but
//   its encoder does not reach that far: 16,000 × 11,000 encodes as PNG and JPEG, while
//   16,000 × 17,000 gives a context and `toBlob` answers null. A raster export is planned
//   to stay within the size measured to encode (ui/export/raster-plan.js).
// - WebKitGTK: an SVG loaded from a blob URL draws onto a canvas without tainting it; an
//   SVG holding a foreignObject taints it, so the export SVG uses none.
export const ENCODABLE_RASTER_PIXELS = 16000 * 11000;
