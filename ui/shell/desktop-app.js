// The page's one door to the native half and the window, built on the shell's script
// interface (`invoke`, `window`, `listen`). No DOM here: Node tests drive it with a fake shell.

// The interface already rejects with plain strings; an Error-like object from elsewhere in
// the shell is unwrapped so callers can show the text as it is.
export function plainMessage(error) {
  if (error && typeof error === "object" && typeof error.message === "string") return error.message;
  return error;
}

// A number array travels as base64 once it is a Uint8Array. Anything that is not a clean
// byte array is passed on as it is, for the native side to refuse with its own message.
export function exportBytes(bytes) {
  if (!Array.isArray(bytes)) return bytes;
  for (const value of bytes) {
    if (!Number.isInteger(value) || value < 0 || value > 255) return bytes;
  }
  return Uint8Array.from(bytes);
}

// A document's bytes in parts (the save's kept form) go to a shell that takes them as they
// are; any other shell gets the text.
function documentRequest(shell, request) {
  const content = request && typeof request === "object" ? request.content : null;
  if (!content || typeof content !== "object" || !Array.isArray(content.parts)) return request;
  return { ...request, content: shell.takesTextParts === true ? content.parts : String(content) };
}

// Subscribes to a shell event. The shell answers the registration asynchronously; an
// unsubscribe that comes first removes the listener as soon as the registration lands.
function subscribe(shell, event, listener) {
  let ended = false;
  let unlisten = null;
  const drop = (fn) => {
    try {
      fn();
    } catch (error) {
      console.error(error);
    }
  };
  Promise.resolve()
    .then(() => shell.listen(event, listener))
    .then(
      (fn) => {
        if (typeof fn !== "function") return;
        if (ended) drop(fn);
        else unlisten = fn;
      },
      (error) => console.error(`could not listen for ${event}:`, plainMessage(error)),
    );
  return {
    get ended() {
      return ended;
    },
    end() {
      if (ended) return;
      ended = true;
      if (unlisten) drop(unlisten);
      unlisten = null;
    },
  };
}

// The UTF-8 bytes of each text as parts of at most `chunkChars` characters (a pair of
// surrogates is never cut), made in tasks of their own, never in the caller's and each within
// about `budgetMs`: a large copy's text takes longer to encode than to build (../engine.js),
// and the window is to keep drawing meanwhile.
export async function utf8InSlices(texts, { budgetMs = 8, chunkChars = 1 << 19, pause = () => new Promise((resolve) => setTimeout(resolve, 0)) } = {}) {
  const utf8 = new TextEncoder();
  const out = [];
  await pause();
  let start = performance.now();
  for (const text of texts) {
    const parts = [];
    for (let at = 0; at < text.length || parts.length === 0; ) {
      if (performance.now() - start > budgetMs) {
        await pause();
        start = performance.now();
      }
      let end = Math.min(text.length, at + chunkChars);
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end += 1;
      parts.push(utf8.encode(at === 0 && end === text.length ? text : text.slice(at, end)));
      at = end;
    }
    out.push(parts);
  }
  return out;
}

export function createDesktopApp(shell) {
  // The shell's window object carries the web view too, so drop events reach it. The DOM
  // window is no stand-in: its close() would end the page, not ask the window to close.
  const appWindow = shell.window || {};
  let windowShown = false;
  let allowWindowClose = false;

  const invoke = (name, args, sent) =>
    new Promise((resolve) => resolve(args === undefined ? shell.invoke(name) : sent ? shell.invoke(name, args, sent) : shell.invoke(name, args))).catch(
      (error) => {
        throw plainMessage(error);
      },
    );

  const windowOperation = (name) => (...args) => {
    if (typeof appWindow[name] !== "function") return undefined;
    return appWindow[name](...args);
  };

  const destroyWindow = async () => {
    if (typeof appWindow.destroy !== "function") throw "the shell offers no destroy operation";
    try {
      await appWindow.destroy();
    } catch (error) {
      throw plainMessage(error);
    }
  };

  return {
    isDesktop: true,

    showReady() {
      if (windowShown) return Promise.resolve();
      windowShown = true;
      return invoke("show_main_window").then(
        () => undefined,
        (error) => {
          windowShown = false;
          throw error;
        },
      );
    },

    minimize: windowOperation("minimize"),
    toggleMaximize: windowOperation("toggleMaximize"),
    close: windowOperation("close"),
    startDragging: windowOperation("startDragging"),
    setTitle: windowOperation("setTitle"),

    getVersion: () => invoke("app_version"),
    newProject: () => invoke("new_project"),
    openProject: () => invoke("open_project"),
    saveProject: (request) => invoke("save_project", documentRequest(shell, request)),
    openProjectPath: (path) => invoke("open_project_path", { path }),
    activateProjectPath: (path) => invoke("activate_project_path", { path }),
    openDroppedProject: (paths) => invoke("open_dropped_project", { paths }),
    saveExport: (request) =>
      invoke("save_export", request && typeof request === "object" ? { ...request, bytes: exportBytes(request.bytes) } : request),
    openPath: (path) => invoke("open_path", { path }),
    // One band of a picture's straight RGBA rows ({width, height, top, type, quality,
    // pixels: [bytes]}); answers null until the last band, then {bytes}, the encoded file.
    // `sent()`, when given, is called once the band is on its way. Absent where the shell
    // leaves encoding to the page.
    encodeRaster:
      shell.encodesRasters === true && shell.takesTextParts === true ? (request, sent) => invoke("encode_raster", request, sent) : null,
    openExternalUrl: (url) => invoke("open_external_url", { url }),

    // The window owns the clipboard with a topic copy's flavours and writes each one only
    // when a paste asks for it; a shell without it leaves the copy to the page.
    ownsClipboard: shell.ownsClipboard === true && shell.takesTextParts === true,
    // `structuredPieces`, when given, joins to `structured` and is encoded piece by piece.
    offerTopicClipboard: async ({ plain, html, structured, structuredPieces }) => {
      const [plainParts, htmlParts, ...structuredParts] = await utf8InSlices([plain, html, ...(structuredPieces ?? [structured])]);
      await invoke("offer_topic_clipboard", { plain: plainParts, html: htmlParts, structured: structuredParts.flat() });
    },
    // The private flavour of whatever the clipboard holds: {structured: its text, or null
    // where it holds none; incomplete: true where its owner lists it but it could not be
    // read whole}.
    readTopicClipboard: () =>
      invoke("read_topic_clipboard").then(({ structured, incomplete }) => ({
        structured: structured instanceof Uint8Array ? new TextDecoder().decode(structured) : typeof structured === "string" ? structured : null,
        incomplete: incomplete === true,
      })),

    // The shell destroys the window as soon as this listener returns unprevented, so the
    // callback must call preventDefault() before its first wait.
    onCloseRequested(callback) {
      if (typeof shell.listen !== "function") return () => {};
      const subscription = subscribe(shell, "close-requested", (event) => {
        if (allowWindowClose || subscription.ended) return;
        const request = {
          preventDefault: () => event.preventDefault(),
          close: async () => {
            allowWindowClose = true;
            try {
              await destroyWindow();
            } catch (error) {
              allowWindowClose = false;
              throw error;
            }
          },
        };
        const outcome = callback(request);
        if (outcome && typeof outcome.catch === "function") outcome.catch((error) => console.error(error));
      });
      return () => subscription.end();
    },

    onOpenProject(callback) {
      let disposed = false;
      const delivery = invoke("take_pending_project").then((document) => {
        if (document === null || document === undefined || disposed) return undefined;
        return callback(document, { startup: true });
      });
      delivery.dispose = () => {
        disposed = true;
      };
      return delivery;
    },

    onFileDropEvent(callback) {
      if (typeof shell.listen !== "function") return () => {};
      const subscription = subscribe(shell, "file-drop", (payload) => {
        if (!subscription.ended) callback(payload);
      });
      return () => subscription.end();
    },
  };
}

// Installs `desktopApp` unless one exists or the shell offers no invoke.
export function installDesktopApp(scope) {
  if (scope.desktopApp) return scope.desktopApp;
  const shell = scope.__korvelShell;
  if (!shell || typeof shell.invoke !== "function") return undefined;
  const app = createDesktopApp(shell);
  scope.desktopApp = app;
  return app;
}
