// The document's copy and paste handlers and the plain-text copy of one text. What a copy
// writes and what a paste makes are the clipboard commands (../clipboard/commands.js); this
// file reads the events and the page, and writes the flavours.
import { NODE_IMAGE_TYPES, TOPIC_CLIPBOARD_MIME } from "../model/constants.js";
import { copyFlavours, pasteClipboardFlavours, pasteClipboardText, pasteTarget, returnToPasteTarget } from "../clipboard/commands.js";
import { UNREAD_TOPICS_MESSAGE } from "../clipboard/topics.js";
import { normalizeTopicPasteText } from "../editor/topic-text.js";
import { clipboardTextTypes, readClipboardContents } from "../engine.js";

const TYPING = 'input, textarea, select, [contenteditable="true"]';
const TOPIC_TEXT_FIELD = "#nodeLabel, .inline-editor, .outline-editor";

// Fields and plain buttons keep their own clipboard behaviour; the topic input proxy and
// the outline rows do not.
function leftToPage(target, proxy) {
  if (!target || typeof target.closest !== "function" || target === proxy) return false;
  if (target.closest(TYPING)) return true;
  const button = target.closest("button");
  return Boolean(button && !button.closest(".outline-row"));
}

function pictureFileOf(data) {
  for (const item of data.items ? [...data.items] : []) {
    if (item.kind !== "file" || !NODE_IMAGE_TYPES.includes(String(item.type).toLowerCase())) continue;
    const file = item.getAsFile();
    if (file) return file;
  }
  return null;
}

/** Puts text into a text field's selected range, caret after it, and raises `input`. */
export function insertIntoField(field, text) {
  const value = normalizeTopicPasteText(text);
  const end = field.value.length;
  const start = typeof field.selectionStart === "number" ? field.selectionStart : end;
  const stop = typeof field.selectionEnd === "number" ? field.selectionEnd : start;
  field.setRangeText(value, start, stop, "end");
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

/** Writes one text as plain text; the hidden-field copy where the asynchronous write fails. */
export function copyTopicText(text, doc = document) {
  if (typeof text !== "string" || text.trim() === "") return;
  const fallback = () => {
    const area = doc.createElement("textarea");
    area.value = text;
    area.readOnly = true;
    area.style.cssText = "position:fixed;top:0;left:0;opacity:0;pointer-events:none";
    doc.body.append(area);
    area.select();
    try {
      doc.execCommand("copy");
    } catch {
      // The clipboard stays as it was; the caller's message says what was meant.
    }
    area.remove();
  };
  const clipboard = globalThis.navigator?.clipboard;
  if (!clipboard || typeof clipboard.writeText !== "function") {
    fallback();
    return;
  }
  clipboard.writeText(text).catch(fallback);
}

/**
 * `proxy`: the topic input proxy. `aligner()`: for one copy, a function giving a topic's
 * resolved text alignment.
 * `attachNodeImage(file)`: attaches a picture to the primary topic. `showToast(text)`.
 * `windowClipboard`: where the window can own the clipboard, {offer(flavours), read()}
 * (the shell's offerTopicClipboard and readTopicClipboard: read() gives {structured,
 * incomplete}); else null.
 */
export function installClipboardEvents({ doc = document, proxy, aligner, attachNodeImage, showToast, windowClipboard = null }) {
  const selectionText = () => String(doc.getSelection?.() ?? "");
  // A copy the window could not take, written again through a copy event of its own.
  let rewrite = null;
  // The last copy handed to the window, settled once the window holds it (or failed).
  let offered = Promise.resolve();

  function writeFlavours(data, flavours) {
    data.setData("text/plain", flavours.plain);
    data.setData("text/html", flavours.html);
    if (flavours.structured !== null) {
      try {
        data.setData(TOPIC_CLIPBOARD_MIME, flavours.structured);
      } catch {
        // A clipboard that refuses the private type keeps the other two.
      }
    }
  }

  function onCopy(event) {
    const data = event.clipboardData;
    if (rewrite && data) {
      event.preventDefault();
      writeFlavours(data, rewrite);
      rewrite = null;
      return;
    }
    if (selectionText() !== "") return;
    if (leftToPage(event.target, proxy)) return;
    const flavours = copyFlavours(aligner());
    if (!flavours || !data) return;
    event.preventDefault();
    // A large copy is not given to the engine, which works through every flavour at once
    // (../engine.js): the window owns the clipboard and writes a flavour when it is asked.
    if (windowClipboard && flavours.outlineOnly) {
      offered = windowClipboard.offer(flavours).then(
        () => showToast(flavours.message),
        (error) => {
          console.warn("the window did not take the copy:", error);
          rewrite = flavours;
          doc.execCommand("copy");
          rewrite = null;
          showToast(flavours.message);
        },
      );
      return;
    }
    writeFlavours(data, flavours);
    showToast(flavours.message);
  }

  // Where the event shows neither text nor a picture, the engine may still hold both
  // (see ../engine.js): read them after all, text first in a field.
  function pasteLater(field, target = pasteTarget()) {
    readClipboardContents(NODE_IMAGE_TYPES).then(({ picture, plain }) => {
      if (field && plain !== "") {
        insertIntoField(field, plain);
        return;
      }
      const topics = !field && plain.trim() !== "";
      if ((!picture && !topics) || !returnToPasteTarget(target)) return;
      if (picture) attachNodeImage(picture);
      else pasteClipboardText(plain);
    });
  }

  function onPaste(event) {
    const data = event.clipboardData;
    if (!data) return;
    const target = event.target;
    const plain = data.getData("text/plain") || "";
    const inField = leftToPage(target, proxy);
    const topicField = typeof target?.closest === "function" ? target.closest(TOPIC_TEXT_FIELD) : null;
    const picture = pictureFileOf(data);
    // Text goes into a focused field even when the clipboard also carries a picture of it.
    if (picture && !(inField && plain !== "")) {
      event.preventDefault();
      attachNodeImage(picture);
      return;
    }
    if (topicField && plain !== "") {
      event.preventDefault();
      insertIntoField(topicField, plain);
      return;
    }
    if (inField) {
      if (clipboardTextTypes(data)) return;
      const field = target.closest("input, textarea");
      event.preventDefault();
      pasteLater(field && typeof field.setRangeText === "function" ? field : null);
      return;
    }
    const structured = data.getData(TOPIC_CLIPBOARD_MIME);
    const html = data.getData("text/html");
    // The event's own private type first; without one the window is asked for its copy of
    // it, and only without that do the HTML and the text count.
    if (!structured && windowClipboard) {
      event.preventDefault();
      // A paste right after a copy here waits for the window to hold it. What the window
      // answers lands where the paste was asked, however long the answer takes.
      // Topics the owner lists but that could not be read whole are not made up from the
      // text: the paste says so and makes nothing.
      const target = pasteTarget();
      offered
        .then(() => windowClipboard.read())
        .catch(() => ({ structured: null, incomplete: false }))
        .then(({ structured: text, incomplete }) => {
          if (incomplete) showToast(UNREAD_TOPICS_MESSAGE);
          else if (returnToPasteTarget(target)) pasteFromEvent({ structured: text || "", html, plain }, target);
        });
      return;
    }
    if (pasteFromEvent({ structured, html, plain })) event.preventDefault();
  }

  // Topics from the flavours, else what the engine may still hold where the event showed no
  // text; false when the plain text made no topics (the event keeps its default).
  function pasteFromEvent(flavours, target) {
    if (pasteClipboardFlavours(flavours)) return true;
    if (flavours.plain.trim() !== "") return false;
    pasteLater(null, target);
    return true;
  }

  doc.addEventListener("copy", onCopy);
  doc.addEventListener("paste", onPaste);
  return { onCopy, onPaste };
}
