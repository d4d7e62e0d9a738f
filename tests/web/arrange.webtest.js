// Topic drag and drop and summaries in Chromium: several topics at once, the org layout's
// drops across the width, its summaries below their brace, and a cancelled drag.
import test from "node:test";
import assert from "node:assert/strict";
import { openApp } from "./harness.js";

const READ = `(async () => {
  const { state } = await import("./editor/state.js");
  const indicator = document.getElementById("dropIndicator");
  return {
    children: Object.fromEntries(Object.values(state.data.nodes).map((n) => [n.id, n.children.slice()])),
    selected: [...state.selectedIds],
    history: state.history.length,
    toast: document.getElementById("toast").textContent,
    indicator: { hidden: indicator.hidden, className: indicator.className, axis: indicator.dataset.axis ?? null,
      height: indicator.getBoundingClientRect().height, text: indicator.textContent },
    marks: document.querySelectorAll(".dragging, .drop-target").length,
    geometry: [...state.summaryPositions.values()].map((g) => ({ side: g.side, className: document.querySelector(".mind-summary").className })),
  };
})()`;

async function open() {
  const app = await openApp();
  app.read = () => app.page.evaluate(READ);
  app.frames = () => app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  app.box = (id) =>
    app.page.evaluate((topic) => {
      const b = document.getElementById(`mind-node-${topic}`).getBoundingClientRect();
      return { left: b.left, top: b.top, width: b.width, height: b.height, x: b.left + b.width / 2, y: b.top + b.height / 2 };
    }, id);
  // Press in the topic's padding (its text span selects text), move in steps, stay pressed.
  app.press = async (id, to) => {
    const from = await app.box(id);
    await app.page.mouse.move(from.left + 4, from.y);
    await app.page.mouse.down();
    await app.page.mouse.move(from.left + 14, from.y + 4, { steps: 2 });
    await app.page.mouse.move(to.x, to.y, { steps: 4 });
  };
  await app.frames();
  return app;
}

test("several selected topics move together, in document order, and stay selected", async () => {
  const app = await open();
  try {
    for (const [id, modifier] of [["branch2", null], ["branch1", "Control"]]) {
      const at = await app.box(id);
      if (modifier) await app.page.keyboard.down(modifier);
      await app.page.mouse.click(at.x, at.y);
      if (modifier) await app.page.keyboard.up(modifier);
    }
    const target = await app.box("branch3");
    await app.press("branch2", { x: target.x, y: target.y });
    let view = await app.read();
    assert.equal(view.indicator.text, "放置后：这 2 个主题成为“分支主题 3”的子主题（第 2 级）");
    assert.equal(view.marks, 3); // two moving topics and the drop target
    await app.page.mouse.up();
    await app.frames();
    view = await app.read();
    assert.deepEqual(view.children.branch3, ["branch1", "branch2"]);
    assert.deepEqual([view.toast, view.history, view.marks], ["已调整 2 个主题的层级", 1, 0]);
    assert.deepEqual(view.selected.sort(), ["branch1", "branch2"]);

    // A cancelled drag changes nothing and leaves no mark.
    const back = await app.box("root");
    await app.press("branch1", { x: back.x, y: back.y });
    assert.equal((await app.read()).indicator.hidden, false);
    await app.page.evaluate(() => window.dispatchEvent(new PointerEvent("pointercancel", { bubbles: true })));
    await app.page.mouse.up();
    await app.frames();
    view = await app.read();
    assert.deepEqual([view.history, view.marks, view.indicator.hidden, view.indicator.className], [1, 0, true, "drop-indicator"]);
  } finally {
    await app.close();
  }
});

// A press on an unselected topic selects it at once and leaves the drawing to the click that
// follows; when no click on the topic follows, the press's end draws the selection itself.
test("a press that selects a topic and brings no click on it still draws the selection", async () => {
  const app = await open();
  // The topics as drawn, beside what a full drawing pass makes of them now.
  const drawnIsCurrent = () =>
    app.page.evaluate(async () => {
      const { render } = await import("./editor/state.js");
      const layer = document.getElementById("nodes");
      const before = layer.innerHTML;
      render();
      return before === layer.innerHTML;
    });
  // A topic each: a second press on the same one would be a double press.
  const ends = [
    // Released just off the topic within the drag distance: the click lands on the canvas.
    ["released off the topic", "branch1", async (at) => {
      await app.page.mouse.move(at.left - 1, at.y);
      await app.page.mouse.up();
    }],
    // Cancelled before any move; read before the real release, whose click would draw.
    ["cancelled", "branch2", () => app.page.evaluate(() => window.dispatchEvent(new PointerEvent("pointercancel", { bubbles: true })))],
    // Dragged onto blank canvas too short a way to free it: no drop, and the click is ignored.
    ["dragged back to no drop", "branch3", async (at) => {
      await app.page.mouse.move(at.left - 10, at.y, { steps: 3 });
      await app.page.mouse.up();
    }],
  ];
  try {
    for (const [name, id, end] of ends) {
      await app.page.evaluate(async () => (await import("./editor/commands.js")).selectNode("root"));
      const at = await app.box(id);
      await app.page.mouse.move(at.left + 4, at.y);
      await app.page.mouse.down();
      await end(at);
      const view = await app.read();
      assert.deepEqual([view.selected, view.history], [[id], 0], name);
      assert.equal(await drawnIsCurrent(), true, `${name}: drawn as a full pass draws it`);
      await app.page.mouse.up();
    }
  } finally {
    await app.close();
  }
});

test("in the org layout drops go by the width and summaries hang below their brace", async () => {
  const app = await open();
  try {
    await app.page.evaluate(async () => {
      const { commit } = await import("./editor/state.js");
      commit((map) => {
        map.layout = "org";
      });
    });
    await app.frames();
    const target = await app.box("branch1");
    await app.press("branch2", { x: target.left + target.width * 0.1, y: target.y });
    let view = await app.read();
    assert.deepEqual([view.indicator.className, view.indicator.axis, view.indicator.height], ["drop-indicator insert-before", "vertical", target.height + 16]);
    assert.equal(view.indicator.text, "放置后：此主题与“分支主题 1”同级（第 1 级，插入之前）");
    await app.page.mouse.up();
    await app.frames();
    view = await app.read();
    const order = view.children.root;
    assert.equal(order.indexOf("branch2") + 1, order.indexOf("branch1"));
    assert.equal(view.toast, "已调整 主题的位置");

    const at = await app.box("branch1");
    await app.page.mouse.click(at.x, at.y);
    await app.page.click("#addSummaryBtn");
    await app.frames();
    view = await app.read();
    assert.equal(view.geometry[0].side, "down");
    assert.match(view.geometry[0].className, /\bmind-summary down\b/);
  } finally {
    await app.close();
  }
});

test("keys on a summary's label and in its editor", async () => {
  const app = await open();
  const summaryState = () =>
    app.page.evaluate(async () => {
      const { state } = await import("./editor/state.js");
      return {
        summaries: state.data.summaries.map((s) => ({ label: s.label, parent: s.parentSummaryId ?? null, x: s.offsetX ?? 0, y: s.offsetY ?? 0 })),
        history: state.history.length,
        focus: document.activeElement?.className ?? "",
        toast: document.getElementById("toast").textContent,
      };
    });
  try {
    const at = await app.box("branch1");
    await app.page.mouse.click(at.x, at.y);
    await app.page.click("#addSummaryBtn");
    await app.frames();
    await app.page.keyboard.type("X");
    await app.page.keyboard.press("Escape"); // leaves the label as it was, no entry
    await app.frames();
    let view = await summaryState();
    assert.deepEqual([view.summaries[0].label, view.history], ["概要", 1]);
    await app.page.focus(".mind-summary");
    await app.page.keyboard.press("F2");
    await app.page.keyboard.press("Control+Enter"); // unchanged: no entry
    await app.frames();
    assert.equal((await summaryState()).history, 1);
    await app.page.focus(".mind-summary");
    await app.page.keyboard.press("ArrowRight");
    await app.page.keyboard.press("ArrowDown"); // the focus came back to the label
    view = await summaryState();
    assert.deepEqual([view.summaries[0].x, view.summaries[0].y, view.history, view.focus], [10, 10, 3, "mind-summary right selected"]);
    await app.page.keyboard.press("Control+Enter"); // nothing on the label box
    await app.page.keyboard.press("Enter"); // a sibling over the same topics
    await app.frames();
    view = await summaryState();
    assert.deepEqual([view.summaries.length, view.summaries[1].parent, view.toast], [2, null, "已添加同级概要"]);
    await app.page.keyboard.press("Escape");
    await app.frames();
    await app.page.focus(".mind-summary");
    await app.page.keyboard.press("Delete");
    await app.frames();
    view = await summaryState();
    assert.deepEqual([view.summaries.length, view.toast], [1, "已删除 1 个概要"]);
  } finally {
    await app.close();
  }
});
