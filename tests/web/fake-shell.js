// A stand-in for the desktop shell's script interface (`window.__korvelShell`), installed
// before the page's scripts. It records every command and window call and answers from
// the table in `window.__fakeShellConfig`; tests drive it through `window.__fakeShell`.
//
// An answer is a JSON value (resolved as it is) or a tagged form made by the harness:
//   { $fake: "reject", message }          rejects with the plain string
//   { $fake: "delay", ms, answer }        answers after ms milliseconds
//   { $fake: "sequence", answers: [...] } one answer per call, the last one repeating
//   { $fake: "never" }                    never answers
//   { $fake: "held", answer }             answers once the test calls release(name), or release() for all
(() => {
  "use strict";
  const config = window.__fakeShellConfig || {};
  const answers = {
    app_version: "1.0.56",
    take_pending_project: null,
    show_main_window: null,
    ...(config.answers || {}),
  };
  const windowAnswers = { ...(config.windowAnswers || {}) };
  const listenDelayMs = config.listenDelayMs || 0;
  const calls = [];
  const sequenceCursor = new Map();
  const held = new Map(); // key -> resolvers of the calls waiting for release
  const listeners = { "close-requested": new Set(), "file-drop": new Set() };
  let destroyed = 0;

  const BYTES = "$bytes";
  const toBase64 = (bytes) => btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(""));
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  // Same wire form as the real shell: byte arrays go as base64, and come back as Uint8Array.
  const encodeArgs = (args) => {
    if (!args || typeof args !== "object" || Array.isArray(args)) return args;
    const out = {};
    for (const [key, value] of Object.entries(args)) {
      out[key] = value instanceof Uint8Array ? { [BYTES]: toBase64(value) } : value;
    }
    return JSON.parse(JSON.stringify(out));
  };
  const decodeResult = (value) => {
    if (!value || typeof value !== "object" || Array.isArray(value)) return value;
    for (const key of Object.keys(value)) {
      const item = value[key];
      if (item && typeof item === "object" && typeof item[BYTES] === "string") value[key] = fromBase64(item[BYTES]);
    }
    return value;
  };

  const settle = (form, key) => {
    if (form && typeof form === "object" && typeof form.$fake === "string") {
      switch (form.$fake) {
        case "reject":
          return Promise.reject(String(form.message));
        case "delay":
          return new Promise((resolve) => setTimeout(resolve, form.ms)).then(() => settle(form.answer, key));
        case "never":
          return new Promise(() => {});
        case "held":
          return new Promise((resolve) => {
            if (!held.has(key)) held.set(key, []);
            held.get(key).push(resolve);
          }).then(() => settle(form.answer, key));
        case "sequence": {
          const index = sequenceCursor.get(key) || 0;
          sequenceCursor.set(key, index + 1);
          return settle(form.answers[Math.min(index, form.answers.length - 1)], key);
        }
        default:
          return Promise.reject(`fake shell: unknown answer form ${form.$fake}`);
      }
    }
    return Promise.resolve(decodeResult(JSON.parse(JSON.stringify(form === undefined ? null : form))));
  };

  const record = (kind, name, args) => {
    calls.push({
      kind,
      name,
      args: args === undefined ? null : encodeArgs(args),
      booting: document.documentElement.classList.contains("app-booting"),
      time: performance.now(),
    });
  };

  const invoke = (name, args) => {
    record("command", name, args);
    if (!Object.prototype.hasOwnProperty.call(answers, name)) {
      return Promise.reject(`fake shell: no answer for ${name}`);
    }
    return settle(answers[name], `command:${name}`);
  };

  const windowCall = (name, args) => {
    record("window", name, args);
    const answer = Object.prototype.hasOwnProperty.call(windowAnswers, name) ? windowAnswers[name] : null;
    return settle(answer, `window:${name}`);
  };

  const destroy = () =>
    windowCall("destroy").then((value) => {
      destroyed += 1;
      return value;
    });

  // As the real shell: listeners run synchronously; unless one prevents it, the window goes.
  const emitCloseRequested = () => {
    let prevented = false;
    const event = Object.freeze({
      preventDefault() {
        prevented = true;
      },
    });
    for (const listener of [...listeners["close-requested"]]) {
      try {
        listener(event);
      } catch (error) {
        console.error(error);
      }
    }
    if (!prevented) destroy().catch((error) => console.error(error));
    return prevented;
  };

  const emitFileDrop = (payload) => {
    for (const listener of [...listeners["file-drop"]]) {
      try {
        listener(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  const shellWindow = Object.freeze({
    minimize: () => windowCall("minimize"),
    maximize: () => windowCall("maximize"),
    toggleMaximize: () => windowCall("toggleMaximize"),
    close: () =>
      windowCall("close").then((value) => {
        if (destroyed === 0) setTimeout(emitCloseRequested, 0);
        return value;
      }),
    destroy,
    setTitle: (title) => windowCall("setTitle", { title: String(title) }),
    startDragging: () => windowCall("startDragging"),
  });

  const listen = (event, callback) => {
    record("listen", event);
    const set = listeners[event];
    if (!set || typeof callback !== "function") return Promise.reject(`unknown event ${event}`);
    const register = () => {
      set.add(callback);
      return () => set.delete(callback);
    };
    if (!listenDelayMs) return Promise.resolve(register());
    return new Promise((resolve) => setTimeout(() => resolve(register()), listenDelayMs));
  };

  Object.defineProperty(window, "__korvelShell", {
    value: Object.freeze({ invoke, window: shellWindow, listen, dragRegionAttribute: "data-shell-drag-region" }),
    enumerable: false,
  });

  window.__fakeShell = Object.freeze({
    calls: () => JSON.parse(JSON.stringify(calls)),
    setAnswer(name, form) {
      answers[name] = form;
      sequenceCursor.delete(`command:${name}`);
    },
    setWindowAnswer(name, form) {
      windowAnswers[name] = form;
      sequenceCursor.delete(`window:${name}`);
    },
    // Lets the held answers of one command go, or every held answer; answers how many there were.
    release(name) {
      const keys = name === undefined ? [...held.keys()] : [`command:${name}`];
      let count = 0;
      for (const key of keys) {
        const waiting = held.get(key) || [];
        held.delete(key);
        for (const resolve of waiting) resolve();
        count += waiting.length;
      }
      return count;
    },
    emitCloseRequested,
    emitFileDrop,
    destroyed: () => destroyed,
    listenerCount: (event) => (listeners[event] ? listeners[event].size : 0),
  });
})();
