import test from "node:test";
import assert from "node:assert/strict";
import { createToast, TOAST_DURATION_MS } from "../../ui/shell/toast.js";
import {
  REVEAL_WARNING,
  STARTUP_DOCUMENT_WARNING,
  runStartupSequence,
  centreForRevealedSize,
  focusTaken,
  waitForStartupPaint,
  watchFirstInput,
} from "../../ui/shell/startup.js";

// Timers that run only when the test moves the clock.
function fakeTimers() {
  let now = 0;
  let nextId = 1;
  const pending = new Map();
  return {
    setTimeout(fn, ms) {
      pending.set(nextId, { fn, at: now + ms });
      return nextId++;
    },
    clearTimeout(id) {
      pending.delete(id);
    },
    advance(ms) {
      now += ms;
      for (const [id, timer] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
        if (timer.at <= now) {
          pending.delete(id);
          timer.fn();
        }
      }
    },
  };
}

function fakeElement() {
  const classes = new Set();
  return {
    textContent: "",
    classList: { add: (c) => classes.add(c), remove: (c) => classes.delete(c), contains: (c) => classes.has(c) },
  };
}

test("a toast stays 1,800 ms from its own start; a new one replaces it at once", () => {
  const timers = fakeTimers();
  const element = fakeElement();
  const showToast = createToast(element, timers);
  const visible = () => element.classList.contains("visible");

  showToast("已保存 a.kmind");
  assert.equal(TOAST_DURATION_MS, 1800);
  assert.ok(visible());
  timers.advance(1000);
  showToast("导出失败，请重试");
  assert.equal(element.textContent, "导出失败，请重试");
  timers.advance(1799);
  assert.ok(visible(), "the first message's timer no longer hides the second");
  timers.advance(1);
  assert.ok(!visible());
  assert.equal(element.textContent, "导出失败，请重试", "the text stays after fading out");
});

// Records each step; `overrides` replace steps, e.g. with failures.
function startupSteps(overrides = {}) {
  const log = [];
  let centerPending = true;
  const step = (name) => () => log.push(name);
  const steps = {
    buildMarkerPanel: step("buildMarkerPanel"),
    buildCustomColorPanel: step("buildCustomColorPanel"),
    setupEvents: step("setupEvents"),
    render: step("render"),
    startupDocument: async () => log.push("startupDocument"),
    centerPending: () => centerPending,
    clearCenterPending: () => {
      centerPending = false;
      log.push("clearCenterPending");
    },
    centerRootAtScale: (scale) => log.push(`centerRootAtScale(${scale})`),
    openedWithoutViewport: () => false,
    centreForRevealedSize: (what) => log.push(`centreForRevealedSize(${what})`),
    waitForStartupPaint: async () => log.push("waitForStartupPaint"),
    unhide: step("unhide"),
    showReady: async () => log.push("showReady"),
    waitForLayoutFrames: async () => log.push("waitForLayoutFrames"),
    focusTaken: () => false,
    focusTopicInputProxy: step("focusTopicInputProxy"),
    warn: (message, error) => log.push(`warn ${message} ${error}`),
    ...overrides,
  };
  return { log, steps, setCenterPending: (v) => (centerPending = v) };
}

test("start-up runs its steps in order and centres the root before and after the reveal", async () => {
  const { log, steps } = startupSteps();
  await runStartupSequence(steps);
  assert.deepEqual(log, [
    "buildMarkerPanel",
    "buildCustomColorPanel",
    "setupEvents",
    "render",
    "startupDocument",
    "centerRootAtScale(1)",
    "waitForStartupPaint",
    "showReady",
    "waitForLayoutFrames",
    "centreForRevealedSize(root)",
    "clearCenterPending",
    "focusTopicInputProxy",
  ]);
});

test("start-up leaves the focus where the user put it while the window was showing", async () => {
  const { log, steps } = startupSteps({ focusTaken: () => true });
  await runStartupSequence(steps);
  assert.equal(log.at(-1), "clearCenterPending");
  assert.ok(!log.includes("focusTopicInputProxy"));
});

test("start-up centres for the revealed size only while the user has not pressed, typed or scrolled", async () => {
  for (const seen of [false, true]) {
    const { log, steps } = startupSteps({ watchInput: () => ({ seen: () => seen, stop: () => log.push("stop") }) });
    await runStartupSequence(steps);
    assert.equal(log.includes("centreForRevealedSize(root)"), !seen, `input seen: ${seen}`);
    assert.ok(log.indexOf("stop") > log.indexOf("waitForLayoutFrames"));
  }
  // The watch itself: the first press, key or wheel counts, from the watch on, once.
  const listeners = new Map();
  const win = {
    addEventListener: (type, fn, capture) => listeners.set(type, [fn, capture]),
    removeEventListener: (type, fn) => listeners.get(type)?.[0] === fn && listeners.delete(type),
  };
  for (const type of ["pointerdown", "keydown", "wheel"]) {
    const watch = watchFirstInput(win);
    assert.deepEqual([watch.seen(), listeners.get(type)[1]], [false, true]);
    listeners.get(type)[0]({ type });
    assert.deepEqual([watch.seen(), listeners.size], [true, 0], type);
  }
});

test("the focus counts as taken on any element but the body and the root", () => {
  const body = {};
  const root = {};
  const field = {};
  const doc = (activeElement) => ({ activeElement, body, documentElement: root });
  assert.deepEqual([null, body, root, field].map((active) => focusTaken(doc(active))), [false, false, false, true]);
});

test("start-up goes on past failures, warning with the fixed texts", async (t) => {
  await t.test("a start-up document installed: its stored view is kept, else it is centred once revealed", async () => {
    for (const stored of [true, false]) {
      const ctx = startupSteps({ startupDocument: async () => ctx.setCenterPending(false), openedWithoutViewport: () => !stored });
      await runStartupSequence(ctx.steps);
      assert.ok(!ctx.log.some((entry) => entry.startsWith("centerRootAtScale")));
      assert.equal(ctx.log.includes("centreForRevealedSize(view)"), !stored);
      assert.ok(ctx.log.indexOf("waitForLayoutFrames") < ctx.log.indexOf("clearCenterPending"));
      assert.equal(ctx.log.at(-1), "focusTopicInputProxy");
    }
  });

  await t.test("rejected start-up document and reveal", async () => {
    const { log, steps } = startupSteps({
      startupDocument: () => Promise.reject("poisoned lock"),
      showReady: () => Promise.reject("no window"),
    });
    await runStartupSequence(steps);
    assert.ok(log.includes(`warn ${STARTUP_DOCUMENT_WARNING} poisoned lock`));
    assert.ok(log.includes(`warn ${REVEAL_WARNING} no window`));
    assert.equal(STARTUP_DOCUMENT_WARNING, "启动文件加载失败");
    assert.equal(REVEAL_WARNING, "窗口显示失败");
    assert.deepEqual(log.slice(-3), ["centreForRevealedSize(root)", "clearCenterPending", "focusTopicInputProxy"]);
  });

  await t.test("a drawing fault still reveals the window", async (tt) => {
    tt.mock.method(console, "error", () => {});
    const boom = () => {
      throw new Error("render failed");
    };
    const { log, steps } = startupSteps({ render: boom, waitForStartupPaint: async () => boom() });
    await runStartupSequence(steps);
    assert.ok(log.indexOf("unhide") < log.indexOf("showReady"));
    assert.ok(log.includes("showReady"));
  });
});

test("after the reveal the view is centred again on each resize until the first input or the time limit", () => {
  const listeners = new Map();
  const frames = [];
  const timers = [];
  const win = {
    addEventListener: (type, fn) => listeners.set(type, [...(listeners.get(type) || []), fn]),
    removeEventListener: (type, fn) => listeners.set(type, (listeners.get(type) || []).filter((f) => f !== fn)),
    requestAnimationFrame: (fn) => frames.push(fn),
    setTimeout: (fn, ms) => timers.push([fn, ms]),
  };
  const fire = (type) => (listeners.get(type) || []).forEach((fn) => fn({ type }));
  const runFrames = () => frames.splice(0).forEach((fn) => fn());
  for (const ending of ["keydown", "pointerdown", "wheel", "timer"]) {
    listeners.clear();
    timers.length = 0;
    let centred = 0;
    centreForRevealedSize(() => (centred += 1), { win });
    assert.equal(centred, 1, "at once");
    fire("resize");
    runFrames();
    assert.equal(centred, 2, "on the frame after a resize");
    fire("resize");
    if (ending === "timer") timers[0][0]();
    else fire(ending);
    runFrames();
    fire("resize");
    runFrames();
    assert.equal(centred, 2, `nothing after ${ending}`);
    assert.deepEqual([...listeners.values()].flat(), []);
  }
  assert.equal(timers[0][1], 3000);
});

test("the paint wait: fonts, then the drawing, then every image, then the body is shown", async () => {
  const log = [];
  const listeners = {};
  const pendingImage = {
    complete: false,
    addEventListener: (type, fn) => ((listeners[type] ??= []).push(fn)),
  };
  const brokenImage = { complete: true, decode: () => Promise.reject(new Error("EncodingError")) };
  const classes = new Set(["app-booting"]);
  let fontsReady;
  const doc = {
    fonts: { ready: new Promise((resolve) => (fontsReady = resolve)) },
    images: [pendingImage, brokenImage],
    documentElement: { classList: { remove: (c) => (classes.delete(c), log.push(`remove ${c}`)) } },
  };
  const win = { requestAnimationFrame: (fn) => setImmediate(() => (log.push("frame"), fn())) };
  const waiting = waitForStartupPaint({ render: () => log.push("render"), doc, win });
  await new Promise(setImmediate);
  assert.deepEqual(log, [], "nothing before the fonts are ready");
  fontsReady();
  await new Promise(setImmediate);
  assert.deepEqual(log, ["render"]);
  assert.ok(classes.has("app-booting"), "still hidden while an image loads");
  listeners.error[0]();
  await waiting;
  assert.deepEqual(log, ["render", "remove app-booting", "frame", "frame"]);
});
