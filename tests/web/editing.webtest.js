// Selection, topic commands, the text editor, keys and canvas gestures in Chromium.
import test from "node:test";
import assert from "node:assert/strict";
import { balancedNodes, holdableFrames, holdFrames, openApp } from "./harness.js";
import { IME_REPLAY } from "./ime-replay.js";

// The page's own modules, from inside the page: the same instances the editor runs on.
const INSPECT = `(async () => {
  const { state } = await import("./editor/state.js");
  const nodes = document.getElementById("nodes");
  return {
    selected: [...state.selectedIds],
    primary: state.selectedId,
    history: state.history.length,
    dirty: state.isDirty,
    labels: Object.fromEntries(Object.values(state.data.nodes).map((n) => [n.id, n.label])),
    children: state.data.nodes[state.data.rootId].children.slice(),
    status: document.getElementById("selectionStatus").textContent,
    active: nodes.getAttribute("aria-activedescendant"),
    focus: document.activeElement?.id || document.activeElement?.className || "",
    editor: document.querySelector(".inline-editor")?.value ?? null,
    editorSelection: (() => {
      const e = document.querySelector(".inline-editor");
      return e ? [e.selectionStart, e.selectionEnd] : null;
    })(),
    toast: document.getElementById("toast").textContent,
    transform: { ...state.transform },
  };
})()`;

async function open(options) {
  const app = await openApp(options);
  app.read = () => app.page.evaluate(INSPECT);
  app.frames = () => app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  app.center = (id) =>
    app.page.evaluate((topic) => {
      const box = document.getElementById(`mind-node-${topic}`).getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }, id);
  // A point on blank canvas, well away from the drawing.
  app.blank = () =>
    app.page.evaluate(() => {
      const box = document.getElementById("canvas").getBoundingClientRect();
      return { x: box.left + 40, y: box.top + 40 };
    });
  await app.frames();
  return app;
}

async function clickTopic(app, id, modifiers) {
  const at = await app.center(id);
  if (modifiers) await app.page.keyboard.down(modifiers);
  await app.page.mouse.click(at.x, at.y);
  if (modifiers) await app.page.keyboard.up(modifiers);
  await app.frames();
}

test("clicks, arrows and select all move the selection; the status line and active item follow", async () => {
  const app = await open();
  try {
    // The page's own start text stays until the selection changes.
    assert.equal((await app.read()).status, "已选择中心主题");
    await clickTopic(app, "branch1");
    let view = await app.read();
    assert.deepEqual([view.selected, view.status, view.active, view.focus], [["branch1"], "已选择主题：分支主题 1", "mind-node-branch1", "topicInputProxy"]);

    await app.page.keyboard.press("ArrowDown");
    await app.frames();
    view = await app.read();
    assert.deepEqual([view.primary, view.status, view.active], ["branch2", "已选择主题：分支主题 2", "mind-node-branch2"]);
    await app.page.keyboard.press("ArrowLeft");
    view = await app.read();
    assert.deepEqual([view.primary, view.status], ["root", "已选择主题：中心主题"]);

    await clickTopic(app, "branch3");
    await clickTopic(app, "branch4", "Control");
    view = await app.read();
    assert.deepEqual([view.selected, view.primary, view.status], [["branch3", "branch4"], "branch4", "已选择 2 个主题"]);

    await app.page.keyboard.press("Control+a");
    view = await app.read();
    assert.deepEqual([view.selected.length, view.primary, view.toast, view.status], [5, "root", "已选择 5 个主题", "已选择 5 个主题"]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("typing on a selected topic edits it: Enter saves one undo step, Escape and no change save nothing", async () => {
  const app = await open();
  try {
    await clickTopic(app, "branch1");
    await app.page.keyboard.press("a");
    await app.frames();
    let view = await app.read();
    assert.deepEqual([view.editor, view.editorSelection], ["a", [1, 1]]);
    await app.page.keyboard.type("b好");
    await app.page.keyboard.press("Enter");
    await app.frames();
    view = await app.read();
    assert.deepEqual([view.labels.branch1, view.history, view.editor, view.focus], ["ab好", 1, null, "topicInputProxy"]);

    await app.page.keyboard.press("F2");
    await app.frames();
    view = await app.read();
    assert.deepEqual([view.editor, view.editorSelection], ["ab好", [0, 3]]);
    await app.page.keyboard.type("丢弃");
    await app.page.keyboard.press("Escape");
    await app.frames();
    view = await app.read();
    assert.deepEqual([view.labels.branch1, view.history, view.editor], ["ab好", 1, null]);

    await app.page.keyboard.press("F2");
    await app.frames();
    await app.page.keyboard.press("Enter");
    await app.frames();
    assert.equal((await app.read()).history, 1, "ending without a change adds no undo step");

    // Shift+Enter and Alt+Enter break the line; the topic grows by a line at once.
    await app.page.keyboard.press("F2");
    await app.frames();
    const before = await app.page.evaluate(() => document.getElementById("mind-node-branch1").offsetHeight);
    await app.page.keyboard.press("End");
    await app.page.keyboard.press("Shift+Enter");
    await app.page.keyboard.press("Alt+Enter");
    await app.page.keyboard.type("x");
    const grown = await app.page.evaluate(() => ({
      height: document.getElementById("mind-node-branch1").offsetHeight,
      align: document.querySelector(".inline-editor").style.textAlign,
    }));
    assert.ok(grown.height > before, `${grown.height} > ${before}`);
    assert.equal(grown.align, "left");
    await app.page.keyboard.press("Enter");
    assert.equal((await app.read()).labels.branch1, "ab好\n\nx");
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("Tab adds a child with its editor open; pressing blank canvas while editing keeps the text", async () => {
  const app = await open();
  try {
    await clickTopic(app, "branch1");
    await app.page.keyboard.press("Tab");
    await app.frames();
    let view = await app.read();
    assert.deepEqual([view.editor, view.editorSelection, view.history], ["新主题", [0, 3], 1]);
    assert.equal(view.status, "已选择主题：新主题");
    await app.page.keyboard.type("子主题甲");
    const blank = await app.blank();
    await app.page.mouse.click(blank.x, blank.y);
    await app.frames();
    view = await app.read();
    const id = Object.keys(view.labels).find((key) => view.labels[key] === "子主题甲");
    assert.ok(id, JSON.stringify(view.labels));
    assert.deepEqual([view.history, view.editor, view.selected, view.status], [2, null, [], "未选择主题"]);

    // Tab inside the editor saves and opens the editor of a new child.
    await clickTopic(app, id);
    await app.page.keyboard.press("F2");
    await app.frames();
    await app.page.keyboard.type("改");
    await app.page.keyboard.press("Tab");
    await app.frames();
    await app.frames();
    view = await app.read();
    assert.equal(view.labels[id], "改");
    assert.equal(view.editor, "新主题");
    assert.equal(view.history, 4);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("Delete removes the selection with its subtree; the central topic stays", async () => {
  const app = await open();
  try {
    await app.page.keyboard.press("Backspace");
    let view = await app.read();
    assert.deepEqual([view.toast, view.history], ["中心主题不能删除", 0]);
    await clickTopic(app, "branch1");
    await app.page.keyboard.press("Tab");
    await app.frames();
    await app.page.keyboard.press("Enter");
    await clickTopic(app, "branch1");
    await clickTopic(app, "branch2", "Shift");
    await app.page.keyboard.press("Delete");
    await app.frames();
    view = await app.read();
    assert.deepEqual([view.toast, view.children, view.primary, view.status], ["已删除 3 个主题", ["branch4", "branch3"], "root", "已选择主题：中心主题"]);
    assert.equal(view.active, "mind-node-root");
    await app.page.keyboard.press("Control+z");
    assert.deepEqual((await app.read()).children, ["branch4", "branch3", "branch1", "branch2"]);
  } finally {
    await app.close();
  }
});

test("marquee and a plain press on blank canvas", async () => {
  const app = await open();
  try {
    const a = await app.page.evaluate(() => {
      const box = (id) => document.getElementById(`mind-node-${id}`).getBoundingClientRect();
      const one = box("branch1");
      const two = box("branch2");
      return { x0: Math.max(one.right, two.right) + 30, y0: one.top - 20, x1: one.right - 5, y1: two.bottom - 5 };
    });
    await app.page.mouse.move(a.x0, a.y0);
    await app.page.mouse.down();
    await app.page.mouse.move(a.x0 - 3, a.y0 + 2);
    assert.deepEqual((await app.read()).selected, [], "4 pixels or less selects nothing");
    await app.page.mouse.move(a.x1, a.y1, { steps: 4 });
    let view = await app.read();
    assert.deepEqual([view.selected, view.status], [["branch1", "branch2"], "已选择 2 个主题"]);
    assert.equal(await app.page.evaluate(() => document.getElementById("selectionMarquee").hidden), false);
    await app.page.mouse.up();
    assert.equal(await app.page.evaluate(() => document.getElementById("selectionMarquee").hidden), true);
    view = await app.read();
    assert.equal(view.dirty, false, "the marquee marks nothing");

    // Shift keeps the selection on a plain press.
    const blank = await app.blank();
    await app.page.keyboard.down("Shift");
    await app.page.mouse.click(blank.x, blank.y);
    await app.page.keyboard.up("Shift");
    assert.deepEqual((await app.read()).selected, ["branch1", "branch2"]);
    await app.page.mouse.click(blank.x, blank.y);
    assert.deepEqual((await app.read()).selected, []);

    await app.page.mouse.move(a.x0, a.y0);
    await app.page.mouse.down();
    await app.page.mouse.move(a.x1, a.y1, { steps: 4 });
    // The view zoomed under a running marquee: the next move tests the boxes where they now are.
    const before = await app.page.evaluate(() => document.getElementById("mind-node-branch2").getBoundingClientRect().toJSON());
    await app.page.mouse.move(a.x1 - 300, a.y1 + 200);
    await app.page.keyboard.down("Control");
    for (let i = 0; i < 3; i += 1) await app.page.mouse.wheel(0, -100);
    await app.page.keyboard.up("Control");
    await app.page.waitForFunction((b) => document.getElementById("mind-node-branch2").getBoundingClientRect().width !== b.width, before);
    await app.page.mouse.move(a.x1, a.y1 + 1);
    const touched = await app.page.evaluate(({ x0, y0, x1, y1 }) => {
      const [minX, maxX, minY, maxY] = [Math.min(x0, x1), Math.max(x0, x1), Math.min(y0, y1), Math.max(y0, y1)];
      return [...document.querySelectorAll("#nodes .mind-node")].filter((el) => {
        const r = el.getBoundingClientRect();
        return r.right >= minX && r.left <= maxX && r.bottom >= minY && r.top <= maxY;
      }).map((el) => el.dataset.id);
    }, { ...a, y1: a.y1 + 1 });
    const view2 = await app.read();
    assert.deepEqual(view2.selected, touched);
    assert.notDeepEqual(touched, ["branch1", "branch2"], "the zoom moved other topics under the marquee");
    await app.page.mouse.up();
  } finally {
    await app.close();
  }
});

test("a marquee over a large map selects and marks exactly the topics whose boxes it touches, growing and shrinking", async () => {
  const app = await open();
  try {
    // 3,000 topics: most groups lie out of view, and a topic's box comes from the drawing.
    await app.page.evaluate(async (nodes) => {
      const { applyImportedProject } = await import("./editor/state.js");
      applyImportedProject({ version: 1, templateId: "classic-balanced", templateRevision: 9, templateEdited: true, title: "框选", palette: "timeless", layout: "balanced", lineStyle: "curve", lineWidth: 1.5, lineColor: "#5f6670", summaries: [], rootId: "root", nodes });
    }, balancedNodes({ branches: 10, children: 15, grandchildren: 19, extra: (b, c) => (c === 3 ? { label: "两行的\n主题" } : {}) }));
    await app.frames();
    // What the marquee must give: the topics whose drawn boxes touch it, each marked
    // selected exactly when it is in the selection.
    const check = async (rect, name) => {
      const { touched, selected, marks } = await app.page.evaluate(({ x0, y0, x1, y1 }) => {
        const [minX, maxX, minY, maxY] = [Math.min(x0, x1), Math.max(x0, x1), Math.min(y0, y1), Math.max(y0, y1)];
        const els = [...document.querySelectorAll("#nodes .mind-node")];
        const touched = els.filter((el) => {
          const r = el.getBoundingClientRect();
          return r.right >= minX && r.left <= maxX && r.bottom >= minY && r.top <= maxY;
        }).map((el) => el.dataset.id).sort();
        const selected = els.filter((el) => el.classList.contains("selected")).map((el) => el.dataset.id).sort();
        const marks = els.filter((el) => el.classList.contains("selected") !== (el.getAttribute("aria-selected") === "true")).length;
        return { touched, selected, marks };
      }, rect);
      const view = await app.read();
      assert.ok(touched.length > 3, `${name}: ${touched.length} topics under the marquee`);
      assert.deepEqual([...view.selected].sort(), touched, `${name}: the selection`);
      assert.deepEqual(selected, touched, `${name}: the marks`);
      assert.equal(marks, 0, `${name}: aria-selected follows the marks`);
    };
    const box = await app.page.evaluate(() => document.getElementById("canvasScroller").getBoundingClientRect().toJSON());
    const from = { x: box.left + 6, y: box.top + 6 };
    for (const [zoomSteps, name] of [[0, "zoom as opened"], [2, "zoomed in"]]) {
      if (zoomSteps) {
        await app.page.mouse.move(box.left + box.width / 2, box.top + box.height / 2);
        await app.page.keyboard.down("Control");
        for (let i = 0; i < zoomSteps; i += 1) await app.page.mouse.wheel(0, -100);
        await app.page.keyboard.up("Control");
        await app.frames();
      }
      await app.page.mouse.move(from.x, from.y);
      await app.page.mouse.down();
      const big = { x: box.left + box.width * 0.8, y: box.top + box.height * 0.8 };
      await app.page.mouse.move(big.x, big.y, { steps: 5 });
      await check({ x0: from.x, y0: from.y, x1: big.x, y1: big.y }, `${name}, grown`);
      const small = { x: box.left + box.width * 0.45, y: box.top + box.height * 0.55 };
      await app.page.mouse.move(small.x, small.y, { steps: 3 });
      await check({ x0: from.x, y0: from.y, x1: small.x, y1: small.y }, `${name}, shrunk`);
      await app.page.mouse.up();
      await app.frames();
      await check({ x0: from.x, y0: from.y, x1: small.x, y1: small.y }, `${name}, let go`);
    }
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("a double click on blank canvas at zoom 2 puts a free topic under the pointer", async () => {
  const app = await open();
  try {
    await app.page.click("#zoomResetBtn");
    await app.page.click('[data-zoom="200"]');
    await app.frames();
    const blank = await app.blank();
    const at = { x: blank.x + 20, y: blank.y + 60 };
    await app.page.mouse.dblclick(at.x, at.y);
    await app.frames();
    await app.frames();
    const view = await app.read();
    const id = view.primary;
    assert.equal(view.labels[id], "自由主题");
    assert.equal(view.editor, "自由主题");
    const box = await app.page.evaluate((topic) => {
      const b = document.getElementById(`mind-node-${topic}`).getBoundingClientRect();
      return { left: b.left, middle: b.top + b.height / 2 };
    }, id);
    assert.ok(Math.abs(box.left - at.x) <= 1 && Math.abs(box.middle - at.y) <= 1, `${JSON.stringify(box)} vs ${JSON.stringify(at)}`);
  } finally {
    await app.close();
  }
});

test("wheel scrolls, Ctrl with the wheel zooms, right drag pans and marks the document changed", async () => {
  const app = await open();
  try {
    const blank = await app.blank();
    await app.page.mouse.move(blank.x, blank.y);
    const start = await app.read();
    await app.page.keyboard.down("Control");
    await app.page.mouse.wheel(0, 0);
    await app.page.keyboard.up("Control");
    await app.frames();
    let view = await app.read();
    assert.ok(Math.abs(view.transform.scale - start.transform.scale * 1.1) < 1e-9, String(view.transform.scale));

    // A right press without movement changes nothing; a moved one pans and marks once.
    await app.page.evaluate(async () => {
      const { setDirtyState } = await import("./editor/state.js");
      setDirtyState(false);
    });
    await app.page.mouse.down({ button: "right" });
    await app.page.mouse.up({ button: "right" });
    assert.equal((await app.read()).dirty, false);
    const before = (await app.read()).transform;
    await app.page.mouse.down({ button: "right" });
    await app.page.mouse.move(blank.x + 30, blank.y + 10, { steps: 3 });
    await app.page.mouse.up({ button: "right" });
    view = await app.read();
    assert.deepEqual([view.transform.x - before.x, view.transform.y - before.y, view.dirty], [30, 10, true]);
    assert.equal(await app.page.evaluate(() => document.getElementById("nodeContextMenu").hidden), true);
  } finally {
    await app.close();
  }
});

// Scroll events that are not the user's: the page's own positions, their events coming frames
// later, and the engine pulling the position in when the scroller grew.
test("the page's own scrolls and a growing window leave the view where it was and the document saved; the user's wheel moves and marks it", async () => {
  const app = await open();
  try {
    await app.page.setViewportSize({ width: 900, height: 600 });
    await app.frames();
    const view = () =>
      app.page.evaluate(async () => {
        const { state } = await import("./editor/state.js");
        const s = document.getElementById("canvasScroller");
        return { dirty: state.isDirty, x: state.transform.x, y: state.transform.y, scroll: [s.scrollLeft, s.scrollTop] };
      });
    // Zoomed in and moved to the right end of the scroll range, by the page itself.
    await app.page.evaluate(async () => {
      const { state, render, setDirtyState } = await import("./editor/state.js");
      state.transform.scale = 2;
      render();
      const s = document.getElementById("canvasScroller");
      state.transform.x -= s.scrollWidth;
      render();
      setDirtyState(false);
    });
    await app.frames();
    const end = await view();
    assert.ok(end.scroll[0] > 100, JSON.stringify(end));

    // The page's own scroll, its event arriving after frames have passed.
    await app.page.evaluate(async () => {
      const { state, render } = await import("./editor/state.js");
      state.transform.x += 40;
      state.transform.y += 30;
      render();
    });
    await app.frames();
    let now = await view();
    assert.deepEqual([now.dirty, now.x - end.x, now.y - end.y], [false, 40, 30]);

    const blank = await app.blank();
    await app.page.mouse.move(blank.x, blank.y);
    await app.page.mouse.wheel(-120, 0);
    await app.frames();
    const wheeled = await view();
    assert.deepEqual([wheeled.dirty, wheeled.x > now.x], [true, true], JSON.stringify([now, wheeled]));

    // The window grows past the scroll space: the engine pulls the position in, and the view
    // is put back where it was.
    await app.page.evaluate(async () => (await import("./editor/state.js")).setDirtyState(false));
    await app.page.setViewportSize({ width: 1100, height: 700 });
    await app.frames();
    now = await view();
    assert.deepEqual([now.x, now.y, now.dirty], [wheeled.x, wheeled.y, false], JSON.stringify([wheeled, now]));
  } finally {
    await app.close();
  }
});

test("the topic menu opens on a right click, disabled on a leaf, and collapses the selection", async () => {
  const app = await open();
  try {
    const leaf = await app.center("branch1");
    await app.page.mouse.click(leaf.x, leaf.y, { button: "right" });
    let menu = await app.page.evaluate(() => {
      const m = document.getElementById("nodeContextMenu");
      return { hidden: m.hidden, disabled: [...m.querySelectorAll("button")].map((b) => b.disabled) };
    });
    assert.deepEqual(menu, { hidden: false, disabled: [true, true, true] });
    const blank = await app.blank();
    await app.page.mouse.click(blank.x, blank.y);
    assert.equal(await app.page.evaluate(() => document.getElementById("nodeContextMenu").hidden), true);

    const root = await app.center("root");
    await app.page.mouse.click(root.x, root.y, { button: "right" });
    await app.page.click('#nodeContextMenu [data-collapse-action="branch"]');
    const view = await app.read();
    assert.equal(view.toast, "已折叠细分主题");
    assert.equal(view.history, 1);
    const drawn = await app.page.evaluate(() => [...document.querySelectorAll("#nodes .mind-node")].map((n) => n.dataset.id));
    assert.deepEqual(drawn, ["root"]);
  } finally {
    await app.close();
  }
});


test("input-method typing on the proxy (the WebKitGTK event sequence) opens one editor with the text", async () => {
  const app = await open();
  try {
    await clickTopic(app, "branch2");
    await app.page.evaluate(`${IME_REPLAY}("你好")`);
    let view = await app.read();
    assert.deepEqual([view.editor, view.history, view.labels.branch2], ["你好", 0, "分支主题 2"]);
    assert.equal(await app.page.evaluate(() => document.querySelectorAll(".inline-editor").length), 1);
    await app.page.keyboard.press("Enter");
    view = await app.read();
    assert.deepEqual([view.labels.branch2, view.history, view.children.length], ["你好", 1, 4]);
  } finally {
    await app.close();
  }
});

test("a double press on a topic's text opens its editor with the text selected; the closing click keeps it", async () => {
  const app = await open();
  try {
    const at = await app.page.evaluate(() => {
      const b = document.querySelector("#mind-node-branch3 .node-text").getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    });
    await app.page.mouse.dblclick(at.x, at.y);
    await app.frames();
    await app.frames();
    const view = await app.read();
    assert.deepEqual([view.editor, view.editorSelection, view.primary], ["分支主题 3", [0, 6], "branch3"]);
    assert.equal(Object.keys(view.labels).length, 5, "no free topic");
    assert.equal(view.focus, "inline-editor");
  } finally {
    await app.close();
  }
});

test("Ctrl+C in the editor copies the whole text and ends the edit; with a selection it is a plain copy", async () => {
  const app = await open();
  try {
    await app.page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await clickTopic(app, "branch4");
    await app.page.keyboard.press("F2");
    await app.frames();
    await app.page.keyboard.type("甲乙丙");
    await app.page.keyboard.press("Shift+ArrowLeft");
    await app.page.keyboard.press("Shift+ArrowLeft");
    await app.page.keyboard.press("Control+c");
    assert.equal(await app.page.evaluate(() => navigator.clipboard.readText()), "乙丙");
    assert.equal((await app.read()).editor, "甲乙丙", "a partial copy keeps the edit going");
    await app.page.keyboard.press("End");
    await app.page.keyboard.press("Control+c");
    await app.frames();
    const view = await app.read();
    assert.deepEqual([view.editor, view.labels.branch4, view.toast, view.focus], [null, "甲乙丙", "已复制主题文字，可粘贴为子主题", "topicInputProxy"]);
    assert.equal(await app.page.evaluate(() => navigator.clipboard.readText()), "甲乙丙");
  } finally {
    await app.close();
  }
});

test("Escape closes the topmost modal first: a search panel behind a dialog stays open", async () => {
  const app = await open();
  try {
    // A second key handler with a search panel that reports itself open.
    await app.page.evaluate(async () => {
      const { installShortcuts } = await import("./canvas/shortcuts.js");
      const { state } = await import("./editor/state.js");
      window.__closed = 0;
      installShortcuts({ state, proxy: null, isSearchOpen: () => true, commands: { closeSearch: () => (window.__closed += 1) } });
      const dialog = document.createElement("dialog");
      dialog.id = "probeDialog";
      dialog.innerHTML = "<form method='dialog'><button>好</button></form>";
      document.body.append(dialog);
      dialog.showModal();
    });
    await app.page.keyboard.press("Escape");
    assert.deepEqual(await app.page.evaluate(() => [window.__closed, document.getElementById("probeDialog").open]), [0, false]);
    await app.page.keyboard.press("Escape");
    assert.equal(await app.page.evaluate(() => window.__closed), 1);
  } finally {
    await app.close();
  }
});

// Compositions sent through the engine's own input-method path (CDP), with no animation
// frame between them, and keys sent as fast as the page takes them.
// An input method composing pinyin letter by letter, through the browser's own protocol.
async function inputMethod(app) {
  const cdp = await app.page.context().newCDPSession(app.page);
  const composing = async (pinyin) => {
    for (let i = 1; i <= pinyin.length; i += 1) {
      const part = pinyin.slice(0, i);
      await cdp.send("Input.imeSetComposition", { text: part, selectionStart: part.length, selectionEnd: part.length });
    }
  };
  return { cdp, composing };
}

// Zero-delay timers that a test can hold back, as a busy page runs them late.
const holdableTimers = (page) =>
  page.addInitScript(() => {
    const real = window.setTimeout.bind(window);
    const held = [];
    window.__timers = { hold: false, release: () => held.splice(0).forEach(([fn, ms, args]) => real(fn, ms, ...args)) };
    window.setTimeout = (fn, ms, ...args) => (window.__timers.hold ? held.push([fn, ms, args]) : real(fn, ms, ...args));
  });

test("back-to-back compositions and keys before the editor opens keep every committed text", async () => {
  const app = await open();
  try {
    const { cdp, composing } = await inputMethod(app);
    const compose = async (pinyin, text) => {
      await composing(pinyin);
      await cdp.send("Input.insertText", { text });
    };
    const proxyFocused = () => app.page.waitForFunction(() => document.activeElement?.id === "topicInputProxy", null, { timeout: 3000 }).catch(async () => { throw new Error("proxy not focused " + JSON.stringify(await app.read())); });
    for (let run = 0; run < 4; run += 1) {
      // Another topic each time: two presses on one within 500 ms would be a double press.
      await clickTopic(app, run % 2 ? "branch1" : "branch2");
      await proxyFocused();
      await compose("shijie", "世界");
      await compose("heping", "和平");
      await app.page.waitForFunction(() => document.querySelector(".inline-editor")?.value === "世界和平", null, { timeout: 3000 }).catch(() => {});
      assert.equal((await app.read()).editor, "世界和平", `run ${run}`);
      await app.page.keyboard.press("Escape");
      await app.frames();
    }
    // Tab, at once a composition: the new child's editor takes the committed text.
    await clickTopic(app, "branch3");
    await proxyFocused();
    await app.page.keyboard.press("Tab");
    await compose("nihao", "你好");
    await app.page.waitForFunction(() => document.querySelector(".inline-editor")?.value === "你好", null, { timeout: 3000 }).catch(() => {});
    assert.equal((await app.read()).editor, "你好");
    // Keys typed before that editor opens, Backspace, Shift+Enter and Escape included.
    await app.page.keyboard.press("Enter");
    await app.page.keyboard.press("Tab");
    for (const key of ["a", "b", "Backspace", "c", "Shift+Enter", "d", "Enter", "Tab", "z", "Escape"]) await app.page.keyboard.press(key);
    await app.page.waitForFunction(() => document.activeElement?.id === "topicInputProxy" && !document.querySelector(".inline-editor"), null, { timeout: 3000 }).catch(() => {});
    await app.frames();
    const view = await app.read();
    const labels = Object.values(view.labels);
    assert.ok(labels.includes("你好"), "the composed text was saved");
    assert.ok(labels.includes("ac\nd"), JSON.stringify(labels));
    assert.equal(labels.filter((label) => label === "新主题").length, 1, "Escape dropped the last edit, which kept its new topic");
  } finally {
    await app.close();
  }
});

// On a busy page the frame that opens the editor can come between a composition's end and
// the zero-delay task that takes its text off the proxy: the text is still the editor's.
test("a frame between a composition's end and the proxy's begin keeps both compositions in one editor", async () => {
  const app = await open({
    beforeLoad: async (page) => {
      await holdableFrames(page);
      await holdableTimers(page);
    },
  });
  try {
    const { cdp, composing } = await inputMethod(app);
    await clickTopic(app, "branch2");
    await app.page.waitForFunction(() => document.activeElement?.id === "topicInputProxy");
    // The first text begins an edit whose editor waits for a frame.
    await holdFrames(app.page, true);
    await composing("shijie");
    await cdp.send("Input.insertText", { text: "世界" });
    await app.page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
    // The second ends with its begin held back; the editor's frame comes first.
    await composing("heping");
    await app.page.evaluate(() => (window.__timers.hold = true));
    await cdp.send("Input.insertText", { text: "和平" });
    await holdFrames(app.page, false);
    await app.frames();
    await app.page.evaluate(() => {
      window.__timers.hold = false;
      window.__timers.release();
    });
    await app.frames();
    await app.frames();
    const view = await app.page.evaluate(async () => {
      const { state } = await import("./editor/state.js");
      return { editor: document.querySelector(".inline-editor")?.value ?? null, label: state.data.nodes.branch2.label, selected: [...state.selectedIds] };
    });
    assert.deepEqual(view, { editor: "世界和平", label: "分支主题 2", selected: ["branch2"] });
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

// A busy page can run the task that takes a composition's text off the proxy after the next
// composition has begun there: that one adds after the text, whatever the proxy's shape.
test("a composition begun before the last one's text was taken adds after it", async () => {
  const app = await open({
    beforeLoad: holdableTimers,
  });
  try {
    const { cdp, composing } = await inputMethod(app);
    await clickTopic(app, "branch2");
    await app.page.waitForFunction(() => document.activeElement?.id === "topicInputProxy");
    await composing("shijie");
    await app.page.evaluate(() => (window.__timers.hold = true));
    await cdp.send("Input.insertText", { text: "世界" });
    await composing("heping");
    assert.equal(await app.page.evaluate(() => document.getElementById("topicInputProxy").value), "世界heping");
    await app.page.evaluate(() => {
      window.__timers.hold = false;
      window.__timers.release();
    });
    await cdp.send("Input.insertText", { text: "和平" });
    await app.page.waitForFunction(() => document.querySelector(".inline-editor")?.value === "世界和平", null, { timeout: 3000 }).catch(() => {});
    assert.equal((await app.read()).editor, "世界和平");
  } finally {
    await app.close();
  }
});

// The proxy's focus comes a frame after a click or the end of an edit; on a busy machine the
// user may open the search before that frame, and the late focus must not take its keys.
test("a proxy focus asked for a frame earlier leaves a field focused since alone", async () => {
  const app = await openApp({ beforeLoad: holdableFrames });
  const hold = (on) => holdFrames(app.page, on);
  const frames = () => app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const center = (id) =>
    app.page.evaluate((topic) => {
      const box = document.getElementById(`mind-node-${topic}`).getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }, id);
  const asks = [
    ["a click on a topic", async () => {
      const at = await center("branch1");
      await app.page.mouse.click(at.x, at.y);
    }],
    ["Enter ending the topic editor", async () => {
      await hold(false);
      await app.page.keyboard.press("F2");
      await app.page.waitForFunction(() => document.activeElement?.classList.contains("inline-editor"));
      await hold(true);
      await app.page.keyboard.press("Enter");
    }],
  ];
  try {
    await frames();
    for (const [name, ask] of asks) {
      await hold(true);
      await ask();
      await app.page.keyboard.press("Control+f");
      await hold(false);
      await frames();
      await app.page.keyboard.type("分支");
      const view = await app.page.evaluate(() => ({
        focus: document.activeElement?.id,
        search: document.getElementById("projectSearchInput").value,
        editor: document.querySelector(".inline-editor")?.value ?? null,
      }));
      assert.deepEqual(view, { focus: "projectSearchInput", search: "分支", editor: null }, name);
      await app.page.keyboard.press("Escape");
      await frames();
    }
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
