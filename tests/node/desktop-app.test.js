import test from "node:test";
import assert from "node:assert/strict";
import { createDesktopApp, exportBytes, installDesktopApp, plainMessage, utf8InSlices } from "../../ui/shell/desktop-app.js";

const tick = () => new Promise((resolve) => setImmediate(resolve));

// A shell with the real interface's shape: invoke answers from `answers` (a value, an
// Error to reject with, or a function of the call), listeners run synchronously on emit.
function fakeShell({ answers = {}, listenDelay = null, windowOps } = {}) {
  const calls = [];
  const listeners = { "close-requested": new Set(), "file-drop": new Set() };
  let destroyed = 0;
  let destroyFails = null;
  const shell = {
    calls,
    invoke(...call) {
      calls.push(call);
      const [name] = call;
      let answer = answers[name];
      if (typeof answer === "function") answer = answer(call);
      if (answer instanceof Promise) return answer;
      if (answer && answer.reject !== undefined) return Promise.reject(answer.reject);
      return Promise.resolve(answer === undefined ? null : answer);
    },
    window: windowOps ?? {
      minimize: () => Promise.resolve("minimized"),
      toggleMaximize: () => Promise.resolve(),
      close: () => Promise.resolve(),
      setTitle: (title) => Promise.resolve(title),
      startDragging: () => Promise.resolve(),
      destroy: () => {
        if (destroyFails) return Promise.reject(destroyFails);
        destroyed += 1;
        return Promise.resolve();
      },
    },
    listen(event, callback) {
      const register = () => {
        listeners[event].add(callback);
        return () => listeners[event].delete(callback);
      };
      return listenDelay ? listenDelay.then(register) : Promise.resolve(register());
    },
    emitClose() {
      let prevented = false;
      const event = { preventDefault: () => (prevented = true) };
      for (const listener of [...listeners["close-requested"]]) listener(event);
      if (!prevented) destroyed += 1;
      return prevented;
    },
    emitDrop(payload) {
      for (const listener of [...listeners["file-drop"]]) listener(payload);
    },
    listenerCount: (event) => listeners[event].size,
    get destroyed() {
      return destroyed;
    },
    failDestroy(message) {
      destroyFails = message;
    },
  };
  return shell;
}

test("desktopApp is installed only where none exists and the shell can invoke", () => {
  const existing = { mine: true };
  const scope = { desktopApp: existing, __korvelShell: fakeShell() };
  assert.equal(installDesktopApp(scope), existing);
  assert.equal(scope.desktopApp, existing);

  for (const shell of [undefined, {}, { invoke: "no" }]) {
    const bare = { __korvelShell: shell };
    assert.equal(installDesktopApp(bare), undefined);
    assert.equal("desktopApp" in bare, false);
  }

  const fresh = { __korvelShell: fakeShell() };
  const app = installDesktopApp(fresh);
  assert.equal(fresh.desktopApp, app);
  assert.equal(app.isDesktop, true);
});

test("command members invoke their command with exactly the documented arguments", async () => {
  const shell = fakeShell({ answers: { app_version: "1.0.56" } });
  const app = createDesktopApp(shell);
  const save = { content: "{}", suggestedName: "a.kmind", saveAs: false, renameCurrent: true };
  const cases = [
    [() => app.getVersion(), ["app_version"]],
    [() => app.newProject(), ["new_project"]],
    [() => app.openProject(), ["open_project"]],
    [() => app.saveProject(save), ["save_project", save]],
    [() => app.openProjectPath("/d/a.kmind"), ["open_project_path", { path: "/d/a.kmind" }]],
    [() => app.activateProjectPath("/d/a.kmind"), ["activate_project_path", { path: "/d/a.kmind" }]],
    [() => app.openDroppedProject(["/a", "/b"]), ["open_dropped_project", { paths: ["/a", "/b"] }]],
    [() => app.openPath("/d/a.png"), ["open_path", { path: "/d/a.png" }]],
    [() => app.openExternalUrl("https://example.org/"), ["open_external_url", { url: "https://example.org/" }]],
  ];
  for (const [run, expected] of cases) {
    shell.calls.length = 0;
    await run();
    // No-argument commands get no argument at all, not an empty object.
    assert.deepEqual(shell.calls, [expected]);
  }
  assert.equal(await app.getVersion(), "1.0.56");
  // The save request goes on unchanged, the very object.
  shell.calls.length = 0;
  await app.saveProject(save);
  assert.equal(shell.calls[0][1], save);
});

test("rejections reach callers as plain strings", async () => {
  const shell = fakeShell({
    answers: {
      open_project: { reject: "无法读取这个导图文件" },
      new_project: { reject: new Error("shell failed") },
      app_version: () => {
        throw new Error("thrown at once");
      },
    },
  });
  const app = createDesktopApp(shell);
  await assert.rejects(app.openProject(), (e) => e === "无法读取这个导图文件");
  await assert.rejects(app.newProject(), (e) => e === "shell failed");
  await assert.rejects(app.getVersion(), (e) => e === "thrown at once");
  assert.equal(plainMessage(42), 42);
  assert.equal(plainMessage(null), null);
});

test("saveExport sends clean byte arrays as Uint8Array and leaves the rest to the native check", async () => {
  const shell = fakeShell();
  const app = createDesktopApp(shell);
  const request = { suggestedName: "导图.png", bytes: [0, 1, 255] };
  await app.saveExport(request);
  const [name, sent] = shell.calls[0];
  assert.equal(name, "save_export");
  assert.equal(sent.suggestedName, "导图.png");
  assert.ok(sent.bytes instanceof Uint8Array);
  assert.deepEqual([...sent.bytes], [0, 1, 255]);
  assert.deepEqual(request.bytes, [0, 1, 255], "the caller's object is not changed");

  const typed = new Uint8Array([7, 8]);
  assert.equal(exportBytes(typed), typed);
  for (const bad of [[256], [-1], [1.5], ["1"], [null]]) {
    assert.equal(exportBytes(bad), bad, JSON.stringify(bad));
  }
});

test("showReady asks once, again only after a failure", async () => {
  let answer;
  const shell = fakeShell({
    answers: { show_main_window: () => new Promise((resolve, reject) => (answer = { resolve, reject })) },
  });
  const app = createDesktopApp(shell);
  const shows = () => shell.calls.filter(([name]) => name === "show_main_window").length;

  const first = app.showReady();
  await app.showReady(); // outstanding first call: resolves at once, asks nothing
  assert.equal(shows(), 1);
  answer.reject("cloak failed");
  await assert.rejects(first, (e) => e === "cloak failed");

  const second = app.showReady();
  assert.equal(shows(), 2);
  answer.resolve(null);
  await second;
  await app.showReady();
  assert.equal(shows(), 2);
});

test("close guard: the page decides, close() destroys once, later requests go straight through", async () => {
  const shell = fakeShell();
  const app = createDesktopApp(shell);
  const requests = [];
  let closing;
  app.onCloseRequested((request) => {
    requests.push(request);
    request.preventDefault();
    closing = request.close();
  });
  await tick();

  assert.equal(shell.emitClose(), true, "the first request is held for the page");
  await closing;
  assert.equal(shell.destroyed, 1);
  assert.equal(requests.length, 1);

  assert.equal(shell.emitClose(), false, "after close() the page is not asked again");
  assert.equal(requests.length, 1);
});

test("close guard: a failed destroy rejects and lets the next request ask the page again", async () => {
  const shell = fakeShell();
  const app = createDesktopApp(shell);
  const seen = [];
  app.onCloseRequested((request) => {
    request.preventDefault();
    seen.push(request.close());
  });
  await tick();
  shell.failDestroy(new Error("destroy refused"));
  shell.emitClose();
  await assert.rejects(seen[0], (e) => e === "destroy refused");
  assert.equal(shell.destroyed, 0);
  assert.equal(shell.emitClose(), true);
  assert.equal(seen.length, 2);
  await assert.rejects(seen[1]);
});

test("close guard: not preventing lets the shell close; ending before registration lands removes it", async () => {
  const plain = fakeShell();
  createDesktopApp(plain).onCloseRequested(() => {});
  await tick();
  assert.equal(plain.emitClose(), false);
  assert.equal(plain.destroyed, 1);

  let land;
  const late = fakeShell({ listenDelay: new Promise((resolve) => (land = resolve)) });
  const app = createDesktopApp(late);
  let called = 0;
  const endClose = app.onCloseRequested(() => called++);
  const endDrop = app.onFileDropEvent(() => called++);
  endClose();
  endDrop();
  land();
  await tick();
  assert.equal(late.listenerCount("close-requested"), 0);
  assert.equal(late.listenerCount("file-drop"), 0);
  late.emitClose();
  late.emitDrop({ type: "drop", paths: ["/a.kmind"] });
  assert.equal(called, 0);
});

test("without listen or window operations the members do nothing", async () => {
  const shell = { invoke: () => Promise.resolve(null), window: {} };
  const app = createDesktopApp(shell);
  assert.equal(typeof app.onCloseRequested(() => {}), "function");
  assert.equal(typeof app.onFileDropEvent(() => {}), "function");
  for (const member of ["minimize", "toggleMaximize", "close", "startDragging", "setTitle"]) {
    assert.equal(app[member]("x"), undefined, member);
  }
  // close() of a request when the shell has no destroy operation fails, it does not claim success.
  const listening = fakeShell();
  const noDestroy = createDesktopApp({ invoke: listening.invoke, window: {}, listen: listening.listen });
  const closes = [];
  noDestroy.onCloseRequested((request) => {
    request.preventDefault();
    closes.push(request.close());
  });
  await tick();
  listening.emitClose();
  await assert.rejects(closes[0], (e) => typeof e === "string");
  assert.equal(listening.emitClose(), true, "the page is asked again");
  await assert.rejects(closes[1]);
});

test("window members return the shell's promise", async () => {
  const app = createDesktopApp(fakeShell());
  assert.equal(await app.minimize(), "minimized");
  assert.equal(await app.setTitle("导图"), "导图");
});

test("onOpenProject hands over the start-up document once, with startup set", async (t) => {
  await t.test("null: the callback is never called", async () => {
    const app = createDesktopApp(fakeShell({ answers: { take_pending_project: null } }));
    let called = false;
    assert.equal(await app.onOpenProject(() => (called = true)), undefined);
    assert.equal(called, false);
  });

  await t.test("a document: the promise waits for the callback", async () => {
    const doc = { content: "{}", format: "json", name: "a.kmind", path: "/d/a.kmind", bytes: null };
    const shell = fakeShell({ answers: { take_pending_project: doc } });
    const app = createDesktopApp(shell);
    const seen = [];
    let finish;
    const delivery = app.onOpenProject((...args) => {
      seen.push(args);
      return new Promise((resolve) => (finish = resolve));
    });
    assert.equal(typeof delivery.dispose, "function");
    let settled = false;
    delivery.then(() => (settled = true));
    await tick();
    assert.deepEqual(seen, [[doc, { startup: true }]]);
    assert.equal(settled, false);
    finish();
    await delivery;
    assert.deepEqual(shell.calls, [["take_pending_project"]]);
  });

  await t.test("rejections of the command or the callback reject the promise", async () => {
    const failing = createDesktopApp(fakeShell({ answers: { take_pending_project: { reject: "poisoned lock" } } }));
    await assert.rejects(failing.onOpenProject(() => {}), (e) => e === "poisoned lock");
    const doc = { content: "x" };
    const app = createDesktopApp(fakeShell({ answers: { take_pending_project: doc } }));
    await assert.rejects(app.onOpenProject(async () => Promise.reject(new Error("bad"))), /bad/);
  });

  await t.test("dispose stops a delivery that has not happened", async () => {
    let answer;
    const app = createDesktopApp(
      fakeShell({ answers: { take_pending_project: () => new Promise((resolve) => (answer = resolve)) } }),
    );
    let called = false;
    const delivery = app.onOpenProject(() => (called = true));
    delivery.dispose();
    answer({ content: "{}" });
    await delivery;
    assert.equal(called, false);
  });
});

test("file-drop events reach the callback unchanged and in order", async () => {
  const shell = fakeShell();
  const app = createDesktopApp(shell);
  const seen = [];
  const stop = app.onFileDropEvent((payload) => seen.push(payload));
  await tick();
  const events = [
    { type: "enter", paths: ["/a.kmind", "/b.txt"] },
    { type: "over" },
    { type: "drop", paths: ["/a.kmind", "/b.txt"] },
  ];
  for (const event of events) shell.emitDrop(event);
  assert.deepEqual(seen, events);
  assert.equal(seen[0], events[0]);
  stop();
  shell.emitDrop({ type: "leave" });
  assert.equal(seen.length, 3);
});

test("the topic clipboard: offered as UTF-8 parts made outside the caller's task, read back as text", async () => {
  const shell = fakeShell();
  shell.takesTextParts = true;
  assert.equal(createDesktopApp(shell).ownsClipboard, false, "a shell that does not say so leaves the copy to the page");
  shell.ownsClipboard = true;
  const app = createDesktopApp(shell);
  assert.equal(app.ownsClipboard, true);

  const pieces = ['{"rows":[{"label":"主题"', "data:image/png;base64,AAAA", '"}]}'];
  const offer = app.offerTopicClipboard({ plain: "主题", html: "<div>主题</div>", structured: pieces.join(""), structuredPieces: pieces });
  assert.deepEqual(shell.calls, [], "nothing is encoded or sent inside the copy handler");
  await offer;
  const [[name, args]] = shell.calls;
  const text = (parts) => parts.map((part) => Buffer.from(part).toString("utf8"));
  assert.equal(name, "offer_topic_clipboard");
  assert.ok([args.plain, args.html, args.structured].flat().every((part) => part instanceof Uint8Array));
  assert.deepEqual([text(args.plain), text(args.html), text(args.structured)], [["主题"], ["<div>主题</div>"], pieces]);
  // Without pieces the text is one part.
  await app.offerTopicClipboard({ plain: "a", html: "b", structured: "{}" });
  assert.deepEqual(text(shell.calls[1][1].structured), ["{}"]);

  // [the window's record, what the page gets]
  const reads = [
    [{ structured: new TextEncoder().encode('{"x":"图"}') }, { structured: '{"x":"图"}', incomplete: false }],
    [{ structured: '{"y":1}' }, { structured: '{"y":1}', incomplete: false }],
    [{ structured: null }, { structured: null, incomplete: false }],
    [{ structured: null, incomplete: true }, { structured: null, incomplete: true }],
  ];
  let answer;
  const reader = createDesktopApp({ ...shell, invoke: async (name) => (name === "read_topic_clipboard" ? answer : null) });
  for (const [record, read] of reads) {
    answer = record;
    assert.deepEqual(await reader.readTopicClipboard(), read);
  }
});

test("utf8InSlices: parts that join to each text's UTF-8, pauses before the first and whenever the budget is spent", async () => {
  const realNow = performance.now;
  let clock = 0;
  // Each look at the clock finds 5 ms gone.
  performance.now = () => (clock += 5);
  try {
    const seen = [];
    const texts = ["a", "图", "", "c😀d"];
    const out = await utf8InSlices(texts, { budgetMs: 8, pause: async () => seen.push(`pause@${clock}`) });
    assert.deepEqual(out.map((parts) => parts.map((bytes) => Buffer.from(bytes).toString())), texts.map((text) => [text]));
    assert.deepEqual(seen, ["pause@0", "pause@15", "pause@30"]);
  } finally {
    performance.now = realNow;
  }
  // Cut into parts of at most two characters, never between the two halves of a pair.
  const out = await utf8InSlices(["abcde", "a😀b😀😀", "😀"], { chunkChars: 2, pause: async () => {} });
  assert.deepEqual(out.map((parts) => parts.map((bytes) => Buffer.from(bytes).toString())), [["ab", "cd", "e"], ["a😀", "b😀", "😀"], ["😀"]]);
});
