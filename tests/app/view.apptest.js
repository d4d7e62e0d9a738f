// The view of a canvas in the real program (WebKitGTK), at a fractional zoom with the
// diagram larger than the window, so the scroll space is in use on both axes: undo and redo
// leave it where it was, and a document opens at the view it was saved with, so that saving
// it again writes the same bytes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { workspace } from "./workspace.js";
import { altDrag, chord, saveKeys } from "./page-actions.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const TAB = "\uE004";
const ENTER = "\uE007";

// 60 main branches on both sides, each with a chain of four long labels: wider and taller than
// the window at 88 %.
function wideMap() {
  const nodes = { r: { id: "r", parentId: null, label: "中心主题", children: [] } };
  const add = (id, parentId, label) => {
    nodes[id] = { id, parentId, label, children: [] };
    nodes[parentId].children.push(id);
  };
  for (let i = 0; i < 60; i += 1) {
    add(`b${i}`, "r", `分支主题 ${i}`);
    let parent = `b${i}`;
    for (let j = 0; j < 4; j += 1) add(`c${i}-${j}`, parent, `一段很长的主题文字 ${i}-${j}`), (parent = `c${i}-${j}`);
  }
  return { version: 1, title: "视图", rootId: "r", nodes };
}

const VIEW = `return (async () => {
  const { state } = await import("./editor/state.js");
  const s = document.getElementById("canvasScroller");
  return { transform: { ...state.transform }, history: state.history.length, future: state.future.length,
    count: Object.keys(state.data.nodes).length, editor: Boolean(document.querySelector(".inline-editor")),
    overflow: [s.scrollWidth > s.clientWidth, s.scrollHeight > s.clientHeight] };
})();`;
const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";

async function launch(space, path) {
  const app = await launchApp({ display, env: space.env, args: [path] });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  await app.waitForStartup(display);
  await app.waitFor(`return document.getElementById("toast").textContent === "已打开 视图.kmind"`);
  app.view = async () => {
    await app.execAsync(frames);
    return app.execAsync(VIEW);
  };
  app.chord = (key) => chord(app, key);
  return app;
}

test("undo and redo at 88 % with the scroll space in use leave the view where it was; an open keeps the stored view, and saving it again writes the same bytes", { skip }, async () => {
  const space = workspace("kmind-view-");
  const path = join(space.dir, "视图.kmind");
  const stored = { x: 945.5, y: 300.25, scale: 0.88 };
  writeFileSync(path, JSON.stringify({ version: 2, activeCanvasId: "c", canvases: [{ id: "c", name: "画布 1", map: wideMap(), viewport: stored }] }));
  let app = await launch(space, path);
  try {
    let view = await app.view();
    assert.deepEqual(view.overflow, [true, true], "the diagram scrolls both ways");
    assert.deepEqual(view.transform, stored, "opened at the stored view");

    // Undo and redo, each pair after an ordinary step: an added child, the zoom buttons, a pan.
    // A main branch in full view, well inside the canvas.
    const branchInView = () => app.exec(`const c = document.getElementById("canvas").getBoundingClientRect();
      for (const el of document.querySelectorAll('#nodes .mind-node[data-id^="b"] .node-text')) {
        const b = el.getBoundingClientRect();
        if (b.left > c.left + 100 && b.right < c.right - 100 && b.top > c.top + 100 && b.bottom < c.bottom - 100) {
          return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];
        }
      }
      return null;`);
    const selectBranch = async () => {
      const [x, y] = await branchInView();
      await app.pointer([{ type: "pointerMove", x, y, duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
      await app.waitFor(`return document.activeElement?.id === "topicInputProxy"`);
    };
    const steps = [
      async () => {
        await selectBranch();
        await app.keys(TAB);
        await app.waitFor(`return document.querySelector(".inline-editor")`);
        await app.keys(`子${ENTER}`);
        await app.waitFor(`return !document.querySelector(".inline-editor")`);
      },
      // The keys act on the canvas again once a topic is clicked.
      () => app.click("#zoomInBtn").then(selectBranch),
      () => app.click("#zoomOutBtn").then(selectBranch),
      async () => {
        const from = (await app.view()).transform;
        await altDrag(app, 37, -11);
        const to = (await app.view()).transform;
        assert.deepEqual([to.x - from.x, to.y - from.y], [37, -11], "panned");
        await selectBranch();
      },
    ];
    const moved = [];
    for (const step of steps) {
      await step();
      const before = await app.view();
      for (let pair = 0; pair < 4; pair += 1) {
        await app.chord("z");
        const undone = await app.view();
        await app.chord("y");
        const redone = await app.view();
        assert.deepEqual([undone.history, redone.history], [before.history - 1, before.history], "each press applied");
        for (const [what, now] of [["undo", undone], ["redo", redone]]) {
          if (JSON.stringify(now.transform) !== JSON.stringify(before.transform)) moved.push({ what, pair, before: before.transform, now: now.transform });
        }
      }
    }
    assert.deepEqual(moved, [], "the view moved");
    // The added child undone: a topic added in this run has only the members its maker sets,
    // and an opened document carries them all, so the bytes are compared on opened topics.
    for (view = await app.view(); view.history > 0; view = await app.view()) await app.chord("z");
    assert.equal(view.count, 301);

    await saveKeys(app);
    await app.waitFor(`return document.getElementById("toast").textContent === "已保存 视图.kmind"`);
    const first = readFileSync(path, "utf8");
    assert.deepEqual(JSON.parse(first).canvases[0].viewport, view.transform);
    // Closed, so the document's lock is free for the next start.
    await app.click("#closeWindowBtn", { mayEnd: true });
    assert.equal(await app.waitForExit(), 0);
    await app.quit();

    // At start-up, in a window that reaches its size after the document is in.
    app = await launch(space, path);
    view = await app.view();
    assert.deepEqual(view.transform, JSON.parse(first).canvases[0].viewport, "reopened at the saved view");
    await app.exec(`document.getElementById("toast").textContent = ""`);
    await saveKeys(app);
    await app.waitFor(`return document.getElementById("toast").textContent === "已保存 视图.kmind"`);
    assert.equal(readFileSync(path, "utf8"), first, "saved again byte for byte");
  } finally {
    await app.quit();
    space.remove();
  }
});
