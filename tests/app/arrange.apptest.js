// Summaries, topic drag and drop and the width handle in the real program (WebKitGTK),
// driven by real pointer input through WebDriver (press, moves, release) at zoom 1 and 2.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { dragAvailable, startDragSource } from "./drag.js";
import { chord } from "./page-actions.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";

const READ = `return (async () => {
  const { state } = await import("./editor/state.js");
  const map = state.data;
  return {
    history: state.history.length,
    dirty: state.isDirty,
    selected: [...state.selectedIds],
    summarySelected: [...state.selectedSummaryIds],
    nodes: JSON.parse(JSON.stringify(map.nodes)),
    summaries: JSON.parse(JSON.stringify(map.summaries || [])),
    geometry: [...state.summaryPositions.values()].map((g) => ({ id: g.summary.id, x: g.labelX, y: g.labelY, w: g.labelWidth, h: g.labelHeight, side: g.side })),
    labels: [...document.querySelectorAll("#nodes > .mind-summary")].map((el) => ({
      id: el.dataset.summaryId, w: el.offsetWidth, h: el.offsetHeight, font: getComputedStyle(el).fontFamily, text: el.textContent,
    })),
    braces: document.querySelectorAll("#connections .summary-brace").length,
    marks: document.querySelectorAll(".dragging, .drop-target, .summary-drop-target, .resizing").length,
    indicator: { hidden: document.getElementById("dropIndicator").hidden, className: document.getElementById("dropIndicator").className, text: document.querySelector("#dropIndicator span").textContent },
    drag: Boolean(state.nodeDrag),
    focus: document.activeElement?.className || document.activeElement?.id || "",
    toast: document.getElementById("toast").textContent,
    scale: state.transform.scale,
  };
})();`;

async function settledApp() {
  const app = await launchApp({ display });
  // The start-up sequence centres the map once more after the reveal.
  await app.waitForStartup(display);
  app.read = () => app.execAsync(READ);
  app.settle = () => app.execAsync(`await new Promise((r) => setTimeout(r, 60)); ${frames}`);
  app.box = (selector) =>
    app.exec(`const el = document.querySelector(arguments[0]); if (!el) return null; const b = el.getBoundingClientRect();
      return { left: b.left, top: b.top, right: b.right, bottom: b.bottom, x: b.left + b.width / 2, y: b.top + b.height / 2, width: b.width, height: b.height };`, selector);
  app.clickAt = (x, y) =>
    app.pointer([
      { type: "pointerMove", x: Math.round(x), y: Math.round(y), duration: 0 },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ]);
  // Press at `from`, move through `way` in small steps, and release unless asked not to.
  app.drag = (from, way, { release = true } = {}) => {
    const steps = [{ type: "pointerMove", x: Math.round(from[0]), y: Math.round(from[1]), duration: 0 }, { type: "pointerDown", button: 0 }];
    let at = from;
    for (const to of way) {
      for (let i = 1; i <= 4; i += 1) {
        steps.push({ type: "pointerMove", x: Math.round(at[0] + ((to[0] - at[0]) * i) / 4), y: Math.round(at[1] + ((to[1] - at[1]) * i) / 4), duration: 20 });
      }
      at = to;
    }
    if (release) steps.push({ type: "pointerUp", button: 0 });
    return app.pointer(steps);
  };
  // A key pressed with a modifier held (WebDriver key codes).
  app.chord = (modifier, key) => chord(app, key, modifier);
  app.clickCentre = async (selector) => {
    const box = await app.box(selector);
    await app.clickAt(box.x, box.y);
    await app.settle();
  };
  app.zoomTo = async (percent) => {
    await app.click("#zoomResetBtn");
    await app.click(`[data-zoom="${percent}"]`);
    await app.settle();
  };
  return app;
}

// A point in a topic's left padding (a press on its text span selects text, not drags).
const grip = (box) => [box.left + 4, box.y];

for (const zoom of [100, 200]) {
  test(`topics are dragged onto topics, before them and onto blank canvas at zoom ${zoom / 100}`, { skip }, async () => {
    const app = await settledApp();
    try {
      if (zoom !== 100) await app.zoomTo(zoom);
      const scale = zoom / 100;
      // Before moving past 6 px nothing shows; beyond, the hint names the future parent.
      let from = grip(await app.box("#mind-node-branch2"));
      let target = await app.box("#mind-node-branch1");
      await app.drag(from, [[from[0] + 5, from[1]], [target.x, target.top + target.height / 2]], { release: false });
      let view = await app.read();
      assert.equal(view.indicator.className, "drop-indicator as-child");
      assert.equal(view.indicator.text, "放置后：此主题成为“分支主题 1”的子主题（第 2 级）");
      assert.equal(view.marks, 2); // the moving topic and the drop target
      await app.pointer([{ type: "pointerUp", button: 0 }]);
      await app.settle();
      view = await app.read();
      assert.deepEqual(view.nodes.branch1.children, ["branch2"]);
      assert.deepEqual([view.toast, view.history, view.marks, view.indicator.hidden], ["已调整 主题的层级", 1, 0, true]);

      // The bottom 27 % of a sibling inserts after it.
      from = grip(await app.box("#mind-node-branch4"));
      target = await app.box("#mind-node-branch3");
      await app.drag(from, [[from[0], from[1] + 10], [target.x, target.top + target.height * 0.9]], { release: false });
      view = await app.read();
      assert.equal(view.indicator.className, "drop-indicator insert-after");
      assert.equal(view.indicator.text, "放置后：此主题与“分支主题 3”同级（第 1 级，插入之后）");
      await app.pointer([{ type: "pointerUp", button: 0 }]);
      await app.settle();
      view = await app.read();
      assert.deepEqual(view.nodes.root.children, ["branch3", "branch4", "branch1"]);
      assert.equal(view.toast, "已调整 主题的位置");

      // Onto blank canvas past 20 world units: a free topic moved by the drag's travel.
      const before = await app.box("#mind-node-branch2");
      from = grip(before);
      await app.drag(from, [[from[0], from[1] + 100]]);
      await app.settle();
      view = await app.read();
      assert.equal(view.nodes.branch2.free, true);
      assert.equal(view.toast, "主题已转为自由主题");
      const after = await app.box("#mind-node-branch2");
      // Its left edge and middle moved by the travel (as a free topic it is drawn a level larger).
      assert.ok(Math.abs(after.left - before.left) <= 1 && Math.abs(after.y - before.y - 100) <= 1, JSON.stringify([before, after]));
      const stored = view.nodes.branch2.freePosition;
      // A free topic then follows any drag past 6 px, by the travel in world units.
      from = grip(after);
      await app.drag(from, [[from[0] + 16, from[1]]]);
      await app.settle();
      view = await app.read();
      assert.ok(Math.abs(view.nodes.branch2.freePosition.x - stored.x - 16 / scale) <= 1 / scale, JSON.stringify(view.nodes.branch2.freePosition));
      assert.equal(view.history, 4);
      if (zoom === 200) writeFileSync(new URL("../../build/arrange-drag.png", import.meta.url), await app.screenshot());
    } finally {
      await app.quit();
    }
  });
}

test("a drag whose release is lost is cancelled and never drops on the next click", { skip }, async () => {
  const app = await settledApp();
  try {
    // The release went elsewhere: the next move arrives with no button held (real X input).
    let from = grip(await app.box("#mind-node-branch2"));
    const target = await app.box("#mind-node-branch1");
    await app.drag(from, [[target.x, target.y]], { release: false });
    assert.equal((await app.read()).indicator.hidden, false);
    await display.x11("xdotool", "mousemove", String(Math.round(target.x + 300)), String(Math.round(target.y + 200)));
    await app.waitFor(`return document.getElementById("dropIndicator").hidden;`);
    await app.settle();
    let view = await app.read();
    assert.deepEqual([view.drag, view.marks, view.indicator.hidden, view.history], [false, 0, true, 0]);
    await app.pointer([{ type: "pointerUp", button: 0 }]);
    await app.clickAt(target.x, target.y);
    await app.settle();
    view = await app.read();
    assert.deepEqual([view.nodes.branch1.children, view.history], [[], 0]);

    // The window lost the focus mid-drag (another window took it).
    if (dragAvailable()) {
      from = grip(await app.box("#mind-node-branch2"));
      await app.drag(from, [[target.x, target.y]], { release: false });
      assert.equal((await app.read()).drag, true);
      const other = await startDragSource(display, 40, 700, ["/tmp/none.kmind"]);
      try {
        await display.x11("xdotool", "search", "--name", "^drag source$", "windowactivate");
        await app.waitFor(`return document.getElementById("dropIndicator").hidden;`);
        view = await app.read();
        assert.deepEqual([view.drag, view.marks, view.indicator.hidden], [false, 0, true]);
      } finally {
        other.stop();
      }
      await app.pointer([{ type: "pointerUp", button: 0 }]);
      await app.clickAt(target.x, target.y);
      await app.settle();
      assert.deepEqual((await app.read()).nodes.branch1.children, []);
    }
  } finally {
    await app.quit();
  }
});

for (const zoom of [100, 200]) {
  test(`the width handle at zoom ${zoom / 100}: a drag is one undo entry, arrow keys keep the focus`, { skip }, async () => {
    const app = await settledApp();
    try {
      if (zoom !== 100) await app.zoomTo(zoom);
      const scale = zoom / 100;
      await app.clickCentre("#mind-node-branch1");
      const startWidth = (await app.box("#mind-node-branch1")).width / scale;
      const handle = await app.box("#mind-node-branch1 .node-resize-handle.right");
      // Out and back to the start, then 40 px outward.
      await app.drag([handle.x, handle.y], [[handle.x + 60, handle.y], [handle.x, handle.y], [handle.x + 40, handle.y]]);
      await app.settle();
      let view = await app.read();
      assert.equal(view.nodes.branch1.width, Math.round(startWidth + 40 / scale));
      assert.equal(view.history, 1);
      assert.equal(Math.round((await app.box("#mind-node-branch1")).width / scale), view.nodes.branch1.width);
      // A press and release without moving stores nothing.
      const moved = await app.box("#mind-node-branch1 .node-resize-handle.right");
      await app.clickAt(moved.x, moved.y);
      await app.settle();
      assert.equal((await app.read()).history, 1);
      // The keys: the focus comes back to the new handle, so the second key widens again.
      await app.exec(`document.querySelector("#mind-node-branch1 .node-resize-handle.right").focus(); return 1;`);
      await app.keys("\uE014\uE014"); // ArrowRight twice
      await app.settle();
      view = await app.read();
      assert.equal(view.nodes.branch1.width, Math.round(startWidth + 40 / scale) + 20);
      assert.equal(view.history, 3);
      assert.equal(view.focus, "node-resize-handle right");
      // Far inward stops at the main branch minimum.
      const last = await app.box("#mind-node-branch1 .node-resize-handle.right");
      await app.drag([last.x, last.y], [[last.x - 400, last.y]]);
      await app.settle();
      assert.equal((await app.read()).nodes.branch1.width, 44);
    } finally {
      await app.quit();
    }
  });
}

test("summaries: created from the toolbar, edited, moved, re-attached, resized and deleted", { skip }, async () => {
  const app = await settledApp();
  try {
    await app.clickCentre("#mind-node-branch1");
    await app.click("#addSummaryBtn");
    await app.settle();
    let view = await app.read();
    assert.equal(view.toast, "已添加概要，可输入概要内容");
    assert.equal(view.focus, "mind-summary-editor");
    await app.keys("\uE003\uE003Week plan"); // two Backspaces, then the text
    await app.chord("\uE009", "\uE007"); // Ctrl+Enter
    await app.settle();
    view = await app.read();
    assert.equal(view.summaries[0].label, "Week plan");
    assert.deepEqual(view.summaries[0].nodeIds, ["branch1"]);
    assert.equal(view.braces, 1);
    // Drawn exactly as large as measured, in the font it was measured with.
    assert.deepEqual([view.labels[0].w, view.labels[0].h], [view.geometry[0].w, view.geometry[0].h]);
    assert.match(view.labels[0].font, /Microsoft YaHei/);

    for (const zoom of [100, 200]) {
      if (zoom !== 100) await app.zoomTo(zoom);
      const scale = zoom / 100;
      // Move the view so the label stands in the middle of the canvas and every drag stays
      // in the window (the scroll range may not reach that far: the map fits the view).
      await app.execAsync(`const { state, render } = await import("./editor/state.js");
        const c = document.getElementById("canvasScroller").getBoundingClientRect();
        const b = document.querySelector(".mind-summary").getBoundingClientRect();
        state.transform.x -= b.left + b.width / 2 - (c.left + c.width / 2);
        state.transform.y -= b.top + b.height / 2 - (c.top + c.height / 2);
        render();
        return 1;`);
      await app.settle();
      view = await app.read();
      const [offsetX, offsetY, entries] = [view.summaries[0].offsetX ?? 0, view.summaries[0].offsetY ?? 0, view.history];
      // A move of 3 world px is no drag.
      let label = await app.box(".mind-summary");
      await app.drag([label.x, label.y], [[label.x + 3 * scale, label.y]]);
      await app.settle();
      assert.equal((await app.read()).history, entries);
      // Away from every topic the label keeps its brace and takes the rounded movement.
      label = await app.box(".mind-summary");
      await app.drag([label.x, label.y], [[label.x + 40 * scale, label.y - 60 * scale]]);
      await app.settle();
      view = await app.read();
      assert.deepEqual([view.summaries[0].offsetX, view.summaries[0].offsetY, view.history], [offsetX + 40, offsetY - 60, entries + 1]);
      assert.deepEqual(view.summaries[0].nodeIds, ["branch1"]);
      // Out and back to where it started: no undo entry, not marked changed.
      await app.execAsync(`const { state, setDirtyState } = await import("./editor/state.js"); setDirtyState(false); return 1;`);
      label = await app.box(".mind-summary");
      await app.drag([label.x, label.y], [[label.x - 40 * scale, label.y], [label.x, label.y]]);
      await app.settle();
      view = await app.read();
      assert.deepEqual([view.history, view.dirty, view.marks], [entries + 1, false, 0]);
    }

    // Dropped next to another topic it re-attaches there and its offsets reset.
    await app.zoomTo(100);
    let label = await app.box(".mind-summary");
    const branch2 = await app.box("#mind-node-branch2");
    await app.drag([label.x, label.y], [[branch2.right + 40, branch2.y]], { release: false });
    assert.equal((await app.read()).marks, 2); // the label and the drop target
    await app.pointer([{ type: "pointerUp", button: 0 }]);
    await app.settle();
    view = await app.read();
    assert.deepEqual([view.summaries[0].nodeIds, view.summaries[0].offsetX, view.summaries[0].offsetY], [["branch2"], 0, 0]);

    // The width handle, shown while the label is hovered: 40 px outwards, one undo entry.
    const before = view.geometry[0].w;
    const entries = view.history;
    label = await app.box(".mind-summary");
    await app.pointer([{ type: "pointerMove", x: Math.round(label.x), y: Math.round(label.y), duration: 0 }]);
    const handle = await app.box(".summary-resize-handle");
    await app.drag([handle.x, handle.y], [[handle.x + 40, handle.y]]);
    await app.settle();
    view = await app.read();
    assert.deepEqual([view.summaries[0].width, view.history, view.labels[0].w], [before + 40, entries + 1, before + 40]);
    // Its keys: ArrowLeft narrows a right-side label by 10, and the focus stays on the handle.
    // (Shown while the label holds the focus.)
    await app.exec(`document.querySelector(".mind-summary").focus(); document.querySelector(".summary-resize-handle").focus(); return 1;`);
    await app.keys("\uE012\uE012");
    await app.settle();
    view = await app.read();
    assert.deepEqual([view.summaries[0].width, view.focus], [before + 20, "summary-resize-handle right"]);

    // Tab on the label adds a child summary; the delete button removes both.
    await app.exec(`document.querySelector(".mind-summary").focus(); return 1;`);
    await app.keys("\uE004");
    await app.settle();
    assert.equal((await app.read()).focus, "mind-summary-editor");
    await app.chord("\uE009", "\uE007");
    await app.settle();
    view = await app.read();
    assert.deepEqual([view.summaries.length, view.geometry.length, view.toast], [2, 2, "已添加子概要"]);
    writeFileSync(new URL("../../build/arrange-summary.png", import.meta.url), await app.screenshot());
    await app.exec(`document.querySelector(".mind-summary:not(.child-summary)").focus(); return 1;`);
    await app.click(".mind-summary:not(.child-summary) .summary-delete");
    await app.settle();
    view = await app.read();
    assert.deepEqual([view.summaries.length, view.toast, view.braces], [0, "已删除 2 个概要", 0]);
  } finally {
    await app.quit();
  }
});
