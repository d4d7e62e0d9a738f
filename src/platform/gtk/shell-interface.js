// The shell's script interface, injected into the app's own top frame before its scripts.
// The host replaces the token placeholder with a value made for this run.
(() => {
  "use strict";
  const TOKEN = "@SHELL_TOKEN@";
  if (window.top !== window || location.protocol !== "kmind:" || location.host !== "app") return;
  if (window.__korvelShell) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvel;
  if (!handler) return;

  const BYTES = "$bytes";
  const toBase64 = (bytes) => {
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  };
  // Large byte arrays travel as custom-scheme request bodies and responses: WebKitGTK
  // carries a long string message several times slower. Small ones go inline as base64.
  const BLOB = "$blob";
  const INLINE_LIMIT = 64 * 1024;
  const BLOB_URL = "kmind://app/.shell/blob";
  const upload = async (bytes) => {
    const response = await fetch(BLOB_URL, { method: "POST", headers: { "X-Korvel-Token": TOKEN }, body: bytes });
    if (!response.ok) throw "the bytes could not be handed to the shell";
    return { [BLOB]: await response.text() };
  };
  const download = async (id) => {
    const response = await fetch(`${BLOB_URL}/${encodeURIComponent(id)}`, { headers: { "X-Korvel-Token": TOKEN } });
    if (!response.ok) throw "the bytes could not be taken from the shell";
    return new Uint8Array(await response.arrayBuffer());
  };
  const encodeBytes = (bytes) => (bytes.length > INLINE_LIMIT ? upload(bytes) : { [BYTES]: toBase64(bytes) });
  // A long text (a document being saved) goes the same way as its UTF-8 bytes: as a message
  // it would be escaped into the message's JSON, carried as a string and parsed again.
  const TEXT = "$text";
  const TEXT_INLINE_LIMIT = 1024 * 1024;
  // A string body is sent as UTF-8 by the engine itself, without a copy made in script.
  const encodeText = async (text) => ({ [TEXT]: (await upload(text))[BLOB] });
  // A document's UTF-8 bytes in parts: handed over whole in shared memory where the web
  // process helper is loaded, else as one request body.
  const isTextParts = (value) => Array.isArray(value) && value.length > 0 && value.every((part) => part instanceof Uint8Array);
  const handOff = (parts) =>
    new Promise((resolve, reject) => {
      const give = window.__korvelHandOff;
      if (typeof give !== "function") {
        reject("no hand-off");
        return;
      }
      const accepted = give(TOKEN, parts, (id, error) => (typeof id === "string" && id ? resolve(id) : reject(error)));
      if (accepted !== true) reject("hand-off refused");
    });
  // One array: a Blob body made of parts ends the web process in this engine.
  const joined = (parts) => {
    if (parts.length === 1) return parts[0];
    const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  };
  const encodeTextParts = async (parts) => {
    try {
      return { [TEXT]: await handOff(parts) };
    } catch (error) {
      if (error !== "no hand-off") console.warn("document hand-off failed, sending the text instead:", error);
      return { [TEXT]: (await upload(joined(parts)))[BLOB] };
    }
  };
  const encodeArgs = async (args) => {
    if (!args || typeof args !== "object" || Array.isArray(args)) return args;
    const out = {};
    for (const [key, value] of Object.entries(args)) {
      if (isTextParts(value)) out[key] = await encodeTextParts(value);
      // A large byte array (an export's file) the same way as a document's parts.
      else if (value instanceof Uint8Array && value.length > INLINE_LIMIT) out[key] = await encodeTextParts([value]);
      else if (value instanceof Uint8Array) out[key] = await encodeBytes(value);
      else if (value instanceof ArrayBuffer) out[key] = await encodeBytes(new Uint8Array(value));
      else if (typeof value === "string" && value.length > TEXT_INLINE_LIMIT) out[key] = await encodeText(value);
      else out[key] = value;
    }
    return out;
  };
  const only = (value, key) =>
    value && typeof value === "object" && typeof value[key] === "string" && Object.keys(value).length === 1;
  // An answer's bytes in a sealed memory file mapped into this process where the web
  // process helper is loaded (one step, no copy), else as a response body.
  const take = (id) =>
    new Promise((resolve, reject) => {
      const ask = window.__korvelTake;
      if (typeof ask !== "function") {
        resolve(download(id));
        return;
      }
      const asked = ask(TOKEN, id, (bytes, error) => (bytes instanceof Uint8Array ? resolve(bytes) : reject(error)));
      if (asked !== true) reject("the bytes could not be taken from the shell");
    });
  const decodeResult = async (value) => {
    if (!value || typeof value !== "object" || Array.isArray(value)) return value;
    for (const key of Object.keys(value)) {
      if (only(value[key], BYTES)) value[key] = fromBase64(value[key][BYTES]);
      else if (only(value[key], BLOB)) value[key] = await take(value[key][BLOB]);
      else if (only(value[key], TEXT)) value[key] = new TextDecoder().decode(await take(value[key][TEXT]));
    }
    return value;
  };

  // `sent()`, when given, is called once the message is on its way.
  const call = async (kind, name, args, sent) => {
    let reply;
    try {
      const encoded = args === undefined ? null : await encodeArgs(args);
      const replied = handler.postMessage(JSON.stringify({ t: TOKEN, k: kind, c: name, a: encoded }));
      if (typeof sent === "function") sent();
      reply = await replied;
    } catch (error) {
      // WebKit rejects with an Error object; callers expect the plain message.
      throw error && typeof error.message === "string" ? error.message : String(error);
    }
    if (typeof reply !== "string" || reply.length === 0) throw "the shell sent no answer";
    if (reply[0] === "1") return decodeResult(JSON.parse(reply.slice(1)));
    throw reply.slice(1);
  };

  const listeners = { "close-requested": new Set(), "file-drop": new Set() };
  const emitters = {
    "close-requested"() {
      let prevented = false;
      const event = Object.freeze({ preventDefault() { prevented = true; } });
      for (const listener of [...listeners["close-requested"]]) {
        try {
          listener(event);
        } catch (error) {
          console.error(error);
        }
      }
      if (!prevented) call("window", "destroy").catch((error) => console.error(error));
    },
    "file-drop"(payload) {
      for (const listener of [...listeners["file-drop"]]) {
        try {
          listener(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  };

  const win = Object.freeze({
    minimize: () => call("window", "minimize"),
    maximize: () => call("window", "maximize"),
    toggleMaximize: () => call("window", "toggle_maximize"),
    close: () => call("window", "close"),
    destroy: () => call("window", "destroy"),
    setTitle: (title) => call("window", "set_title", { title: String(title) }),
    startDragging: () => call("window", "start_dragging"),
  });

  const listen = (event, callback) => {
    const set = listeners[event];
    if (!set || typeof callback !== "function") return Promise.reject(`unknown event ${event}`);
    set.add(callback);
    return Promise.resolve(() => set.delete(callback));
  };

  // Drag regions: a press on the element itself moves the window once the pointer has
  // moved a few pixels; moving at once would swallow the second click of a double click.
  const DRAG_ATTRIBUTE = "data-shell-drag-region";
  let pressed = null;
  window.addEventListener(
    "mousedown",
    (event) => {
      const target = event.target;
      pressed =
        event.button === 0 && target instanceof Element && target.hasAttribute(DRAG_ATTRIBUTE)
          ? { x: event.screenX, y: event.screenY }
          : null;
    },
    true,
  );
  window.addEventListener(
    "mousemove",
    (event) => {
      if (!pressed) return;
      if ((event.buttons & 1) === 0) {
        pressed = null;
        return;
      }
      if (Math.abs(event.screenX - pressed.x) + Math.abs(event.screenY - pressed.y) >= 4) {
        pressed = null;
        win.startDragging().catch(() => {});
      }
    },
    true,
  );
  window.addEventListener("mouseup", () => { pressed = null; }, true);

  Object.defineProperty(window, "__korvelShell", {
    value: Object.freeze({
      invoke: (name, args, sent) => call("command", name, args, sent),
      window: win,
      listen,
      dragRegionAttribute: DRAG_ATTRIBUTE,
      // save_project's content may be a list of UTF-8 byte arrays.
      takesTextParts: true,
      // The window can own the clipboard with a topic copy (offer_topic_clipboard).
      ownsClipboard: true,
      // Picture exports may have their pixels encoded here (encode_raster).
      encodesRasters: true,
      // Times the transport itself; only the test build answers it.
      __bench: (args) => call("bench", "echo", args),
      __emit(token, event, payload) {
        if (token === TOKEN && emitters[event]) emitters[event](payload);
      },
    }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
