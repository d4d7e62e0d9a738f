// Topic text editing in the real program (WebKitGTK), where it differs from Chromium: a
// prevented press on the canvas keeps the focus in the editor, removing a focused editor
// fires no blur, and input-method typing arrives as keyCode 229 with two compositionend
// events per commit.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { IME_REPLAY } from "../web/ime-replay.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const READ = `return (async () => {
  const { state } = await import("./editor/state.js");
  return {
    primary: state.selectedId,
    history: state.history.length,
    labels: Object.fromEntries(Object.values(state.data.nodes).map((n) => [n.id, n.label])),
    count: Object.keys(state.data.nodes).length,
    editor: document.querySelector(".inline-editor")?.value ?? null,
    editors: document.querySelectorAll(".inline-editor").length,
    focus: document.activeElement?.id || document.activeElement?.className || "",
    toast: document.getElementById("toast").textContent,
  };
})();`;

const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";

async function settledApp() {
  const app = await launchApp({ display });
  // The start-up sequence centres the map again after the reveal.
  await app.waitForStartup(display);
  app.read = () => app.execAsync(READ);
  app.centerOf = (id) =>
    app.exec(`const b = document.getElementById("mind-node-" + arguments[0]).getBoundingClientRect();
      return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`, id);
  app.clickAt = ([x, y]) =>
    app.pointer([
      { type: "pointerMove", x, y, duration: 0 },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ]);
  return app;
}

test("typing on a selected topic, then clicking blank canvas, keeps the text", { skip }, async () => {
  const app = await settledApp();
  try {
    await app.clickAt(await app.centerOf("branch1"));
    await app.execAsync(frames);
    assert.equal((await app.read()).focus, "topicInputProxy");
    // Three keys in one go: the editor opens once and holds all of them.
    await app.keys("abc");
    await app.execAsync(frames);
    let view = await app.read();
    assert.deepEqual([view.editor, view.editors], ["abc", 1]);
    const blank = await app.exec(`const b = document.getElementById("canvas").getBoundingClientRect();
      return [Math.round(b.left + 40), Math.round(b.top + 40)];`);
    await app.clickAt(blank);
    await app.execAsync(frames);
    view = await app.read();
    assert.deepEqual([view.labels.branch1, view.history, view.editor], ["abc", 1, null]);
  } finally {
    await app.quit();
  }
});

test("Chinese typed through an input method on a selected topic edits it and runs no command", { skip }, async () => {
  const app = await settledApp();
  try {
    await app.clickAt(await app.centerOf("branch2"));
    await app.execAsync(frames);
    // WebKitWebDriver cannot drive an input method: replay the measured WebKitGTK sequence.
    await app.execAsync(`await (${IME_REPLAY})("你好");`);
    let view = await app.read();
    assert.deepEqual([view.editor, view.editors, view.history, view.count, view.toast], ["你好", 1, 0, 5, ""]);
    await app.keys("\uE007");
    await app.execAsync(frames);
    view = await app.read();
    assert.deepEqual([view.labels.branch2, view.history, view.count, view.focus], ["你好", 1, 5, "topicInputProxy"]);
  } finally {
    await app.quit();
  }
});

// On a busy page the frame that opens the editor can come between a commit's ends and the
// zero-delay task that takes its text off the proxy: the text is still that editor's.
test("a frame between a commit's ends and the proxy's begin keeps both commits in one editor", { skip }, async () => {
  const app = await settledApp();
  try {
    await app.clickAt(await app.centerOf("branch2"));
    await app.execAsync(frames);
    await app.execAsync(`
      const replay = ${IME_REPLAY};
      const frame = window.requestAnimationFrame.bind(window);
      const timer = window.setTimeout.bind(window);
      const heldFrames = [];
      const heldTimers = [];
      // The first commit begins an edit whose editor waits for a frame.
      window.requestAnimationFrame = (callback) => heldFrames.push(callback);
      await replay("世界", false);
      await new Promise((r) => timer(r, 30));
      // The second one's begin is held back; the editor's frame comes first.
      window.setTimeout = (fn, ms, ...args) => heldTimers.push([fn, ms, args]);
      await replay("和平", false);
      window.requestAnimationFrame = frame;
      heldFrames.splice(0).forEach((callback) => frame(callback));
      await new Promise((r) => frame(() => frame(r)));
      window.setTimeout = timer;
      heldTimers.splice(0).forEach(([fn, ms, args]) => timer(fn, ms, ...args));
      await new Promise((r) => timer(r, 30));
      ${frames}`);
    const view = await app.read();
    assert.deepEqual([view.editor, view.editors, view.labels.branch2, view.primary], ["世界和平", 1, "分支主题 2", "branch2"]);
  } finally {
    await app.quit();
  }
});

test("a double press opens the editor; a toolbar button pressed while editing saves the text first", { skip }, async () => {
  const app = await settledApp();
  try {
    const text = await app.exec(`const b = document.querySelector("#mind-node-branch3 .node-text").getBoundingClientRect();
      return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`);
    const press = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
    // Two presses more than 500 ms apart are no double press; on a loaded machine the
    // driver may deliver them that late, so a miss is tried again after a pause.
    let view;
    for (let attempt = 0; attempt < 3; attempt += 1) {
      if (attempt > 0) await new Promise((resolve) => setTimeout(resolve, 600));
      await app.pointer([{ type: "pointerMove", x: text[0], y: text[1], duration: 0 }, ...press, ...press]);
      await app.execAsync(frames);
      view = await app.read();
      if (view.editor !== null) break;
    }
    assert.deepEqual([view.editor, view.primary, view.count], ["分支主题 3", "branch3", 5]);
    await app.keys("改");
    await app.click("#addChildBtn");
    await app.execAsync(frames);
    view = await app.read();
    assert.equal(view.labels.branch3, "改");
    assert.deepEqual([view.count, view.history, view.editor, view.editors], [6, 2, "新主题", 1]);
  } finally {
    await app.quit();
  }
});
