// Project search, the outline view and the help dialog in Chromium with the fake shell.
import test from "node:test";
import assert from "node:assert/strict";
import { openApp } from "./harness.js";

// Two canvases that share topic ids: "r", "a", "b".
const mapOf = (root, a, b, extra = {}) => ({
  version: 1, title: root, rootId: "r", layout: "balanced",
  nodes: {
    r: { id: "r", parentId: null, label: root, children: ["a", "b"] },
    a: { id: "a", parentId: "r", label: a, side: "right", children: ["a1"], collapsed: true, ...extra.a },
    a1: { id: "a1", parentId: "a", label: `${a} 下级`, children: [] },
    b: { id: "b", parentId: "r", label: b, side: "left", children: [] },
  },
  summaries: extra.summaries || [],
});
const documentText = JSON.stringify({
  version: 2,
  activeCanvasId: "c1",
  canvases: [
    { id: "c1", name: "第一页", map: mapOf("中心一", "苹果", "香蕉") },
    { id: "c2", name: "第二页", map: mapOf("中心二", "樱桃", "苹果派", { summaries: [{ id: "s1", label: "苹果概要", nodeIds: ["b"] }] }) },
  ],
});

async function open() {
  const app = await openApp({
    answers: {
      take_pending_project: { content: documentText, format: "json", name: "水果.kmind", path: "/docs/水果.kmind", bytes: null },
      activate_project_path: null,
    },
  });
  await app.page.waitForFunction(() => document.querySelectorAll("#canvasTabList .canvas-tab").length === 2);
  return app;
}
const settled = (app) => app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 30)))));
const editor = (app) =>
  app.page.evaluate(async () => {
    const { state } = await import("/editor/state.js");
    return {
      active: state.activeCanvasId, selected: [...state.selectedIds], summaries: [...state.selectedSummaryIds],
      history: state.history.length, dirty: state.isDirty, collapsed: state.data.nodes.a.collapsed, labels: Object.values(state.data.nodes).map((n) => n.label),
    };
  });
const panel = (app) =>
  app.page.evaluate(() => ({
    summary: document.getElementById("projectSearchSummary").textContent,
    rows: [...document.querySelectorAll(".project-search-result")].map((row) => [...row.children].map((c) => c.textContent).join("|")),
    active: document.getElementById("projectSearchResults").getAttribute("aria-activedescendant"),
    current: [...document.querySelectorAll(".project-search-result.active")].map((row) => row.id),
    steps: [document.getElementById("searchPrevBtn").disabled, document.getElementById("searchNextBtn").disabled],
    empty: document.querySelector(".project-search-empty")?.textContent ?? null,
  }));
async function search(app, text) {
  await app.page.fill("#projectSearchInput", text);
}

test("search: texts, rows and steps across canvases; opening a hit switches, expands, selects and centres", async () => {
  const app = await open();
  try {
    await app.page.keyboard.press("Control+f");
    assert.equal(await app.page.evaluate(() => document.activeElement.id), "projectSearchInput");
    assert.deepEqual(await app.page.evaluate(() => [document.getElementById("workspace").className, document.getElementById("searchBtn").getAttribute("aria-expanded")]), ["workspace search-open", "true"]);
    let p = await panel(app);
    assert.deepEqual([p.summary, p.rows, p.steps], ["输入关键字开始搜索", [], [true, true]]);
    await search(app, "梨");
    p = await panel(app);
    assert.deepEqual([p.summary, p.empty, p.steps], ["第 0 个结果，共 0 个结果", "没有找到匹配内容", [true, true]]);
    await search(app, " 苹果 ");
    p = await panel(app);
    assert.equal(p.summary, "第 1 个结果，共 4 个结果");
    assert.deepEqual(p.rows, ["苹果|第一页|苹果", "苹果 下级|第一页|苹果 下级", "苹果派|第二页|苹果派", "苹果概要|第二页|概要"]);
    assert.deepEqual([p.current, p.active, p.steps], [["project-search-result-0"], "project-search-result-0", [false, false]]);
    assert.equal((await editor(app)).active, "c1", "typing opens nothing");
    await app.page.keyboard.press("Enter");
    assert.equal((await editor(app)).active, "c1", "Enter in the field opens nothing");

    // The third hit is on the other canvas: "b" there, not "b" of the first canvas.
    await app.page.click("#project-search-result-2");
    await settled(app);
    let e = await editor(app);
    assert.deepEqual([e.active, e.selected], ["c2", ["b"]]);
    assert.equal((await panel(app)).summary, "第 3 个结果，共 4 个结果");
    const centred = await app.page.evaluate(async () => {
      const { state } = await import("/editor/state.js");
      const p = state.positions.get("b");
      const s = document.getElementById("canvasScroller");
      return [Math.abs(state.transform.x + p.x * state.transform.scale - s.clientWidth / 2) < 1.5, Math.abs(state.transform.y + p.y * state.transform.scale - s.clientHeight / 2) < 1.5];
    });
    assert.deepEqual(centred, [true, true]);
    // The summary hit selects the summary; previous from the first hit wraps to the last.
    await app.page.click("#searchNextBtn");
    await settled(app);
    assert.deepEqual((await editor(app)).summaries, ["s1"]);
    await app.page.click("#project-search-result-0");
    await settled(app);
    await app.page.click("#searchPrevBtn");
    await settled(app);
    p = await panel(app);
    assert.equal(p.summary, "第 4 个结果，共 4 个结果");

    // A hit under a collapsed topic expands its path without an undo entry or a change mark.
    await search(app, "苹果 下级");
    await app.page.click("#project-search-result-0");
    await settled(app);
    await settled(app);
    e = await editor(app);
    assert.deepEqual([e.active, e.selected, e.collapsed, e.history, e.dirty], ["c1", ["a1"], false, 0, false]);

    // Escape closes the panel, gives the focus to the selected topic (its input proxy) and
    // keeps the query; reopening selects it.
    await app.page.focus("#projectSearchInput");
    await app.page.keyboard.press("Escape");
    assert.deepEqual(await app.page.evaluate(() => [document.getElementById("searchPanel").hidden, document.activeElement.id, document.getElementById("workspace").className]), [true, "topicInputProxy", "workspace"]);
    await app.page.click("#searchBtn");
    assert.deepEqual(await app.page.evaluate(() => {
      const input = document.getElementById("projectSearchInput");
      return [input.value, input.selectionStart, input.selectionEnd];
    }), ["苹果 下级", 0, 5]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("search: a stale hit whose topic or canvas is gone does nothing, even where its id exists elsewhere", async () => {
  const app = await open();
  try {
    await app.page.click("#searchBtn");
    await search(app, "苹果派");
    // Delete "b" on the second canvas while the row is still listed.
    await app.page.evaluate(async () => {
      const { state } = await import("/editor/state.js");
      const map = state.canvases[1].map;
      map.nodes.r.children = ["a"];
      delete map.nodes.b;
      map.summaries = [];
    });
    await app.page.click("#project-search-result-0");
    await settled(app);
    let e = await editor(app);
    assert.deepEqual([e.active, e.selected], ["c1", ["r"]], "no switch, and the first canvas's own b is not selected");
    await search(app, "樱桃");
    await app.page.evaluate(async () => {
      const { state } = await import("/editor/state.js");
      state.canvases.splice(1, 1);
    });
    await app.page.click("#project-search-result-0");
    await settled(app);
    e = await editor(app);
    assert.deepEqual([e.active, e.selected], ["c1", ["r"]]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("Escape closes the help dialog before the search panel", async () => {
  const app = await open();
  try {
    await app.page.click("#searchBtn");
    await app.page.click("#helpBtn");
    await app.page.keyboard.press("Escape");
    assert.deepEqual(await app.page.evaluate(() => [document.getElementById("helpDialog").open, document.getElementById("searchPanel").hidden]), [false, false]);
    await app.page.keyboard.press("Escape");
    assert.equal(await app.page.evaluate(() => document.getElementById("searchPanel").hidden), true);
  } finally {
    await app.close();
  }
});

test("help: tabs and drop-down in step, the filter, keycaps, and every opening starts afresh", async () => {
  const app = await open();
  try {
    await app.page.click("#helpBtn");
    const view = () =>
      app.page.evaluate(() => ({
        groups: [...document.querySelectorAll(".help-shortcut-group")].map((g) => `${g.querySelector("h3").textContent}:${g.querySelectorAll(".help-shortcut-row").length}`),
        tabs: [...document.querySelectorAll(".help-tabs [data-help-category]")].map((t) => `${t.dataset.helpCategory}:${t.getAttribute("aria-selected")}:${t.classList.contains("active")}`),
        select: document.getElementById("helpCategorySelect").value,
        empty: document.querySelector(".help-empty")?.textContent ?? null,
      }));
    let v = await view();
    assert.deepEqual(v.groups, ["常规:5", "编辑:5", "主题:8", "画布:6"]);
    assert.deepEqual(
      await app.page.evaluate(() => [...document.querySelectorAll(".help-shortcut-row")][1].querySelector(".help-keys").innerHTML),
      '<kbd class="help-key">Ctrl</kbd><span class="help-key-separator">+</span><kbd class="help-key">Shift</kbd><span class="help-key-separator">+</span><kbd class="help-key">S</kbd>',
    );
    await app.page.click('.help-tabs [data-help-category="canvas"]');
    v = await view();
    assert.deepEqual([v.groups, v.select, v.tabs[3]], [["画布:6"], "canvas", "canvas:true:true"]);
    await app.page.selectOption("#helpCategorySelect", "edit");
    await app.page.fill("#helpSearchInput", "Enter");
    v = await view();
    assert.deepEqual([v.groups, v.empty, v.tabs[2], v.tabs[3]], [[], "没有找到匹配的快捷键", "edit:true:true", "canvas:false:false"]);
    await app.page.click("#closeHelpBtn");
    await app.page.click("#helpBtn");
    v = await view();
    assert.deepEqual([v.groups.length, v.select, v.tabs[0]], [4, "all", "all:true:true"]);
    assert.equal(await app.page.inputValue("#helpSearchInput"), "");
  } finally {
    await app.close();
  }
});

const outlineText = (app) =>
  app.page.evaluate(() =>
    [...document.querySelectorAll("#outlineTree .outline-row")].map(
      (row) => `${row.getAttribute("aria-level")}${row.querySelector(".outline-toggle").textContent}${row.querySelector(".outline-label")?.textContent ?? "[editor]"}${row.classList.contains("selected") ? "*" : ""}`,
    ),
  );

test("outline: rows follow the canvas; toggle, rename with Enter, Shift+Enter and Escape; few rows rebuilt", async () => {
  const app = await open();
  try {
    await app.page.click("#outlineBtn");
    assert.deepEqual(await app.page.evaluate(() => [document.getElementById("outlineBtn").textContent, document.getElementById("workspace").className]), ["思维导图", "workspace outline-open"]);
    assert.deepEqual(await outlineText(app), ["1⌄中心一*", "2›苹果", "2·香蕉"]);
    await app.page.click('.outline-row[data-id="a"] .outline-toggle');
    assert.deepEqual(await outlineText(app), ["1⌄中心一*", "2⌄苹果", "3·苹果 下级", "2·香蕉"]);
    assert.equal((await editor(app)).history, 1, "the toggle is one undoable edit");

    // Mark the rows: an edit of one topic replaces that row only.
    await app.page.evaluate(() => document.querySelectorAll(".outline-row").forEach((row) => (row.dataset.mark = "kept")));
    await app.page.click('.outline-row[data-id="b"] .outline-label');
    assert.equal(await app.page.evaluate(() => document.activeElement.className), "outline-editor");
    await app.page.keyboard.press("End");
    await app.page.keyboard.type("干");
    await app.page.keyboard.press("Shift+Enter");
    await app.page.keyboard.type("二");
    await app.page.keyboard.press("Enter");
    let e = await editor(app);
    assert.ok(e.labels.includes("香蕉干\n二"));
    assert.equal(e.history, 2);
    assert.deepEqual(
      await app.page.evaluate(() => [...document.querySelectorAll(".outline-row")].map((row) => row.dataset.mark ?? "new")),
      ["new", "kept", "kept", "new"],
      "the centre lost the selection and b was renamed and selected; the rest stayed",
    );
    assert.equal(await app.page.evaluate(() => document.querySelector('#nodes .mind-node[data-id="b"] .node-text').textContent), "香蕉干\n二");

    // Escape keeps the label; white space only stores the empty label.
    await app.page.dblclick('.outline-row[data-id="a1"]');
    await app.page.keyboard.type("xyz");
    await app.page.keyboard.press("Escape");
    e = await editor(app);
    assert.deepEqual([e.history, await app.page.evaluate(() => document.getElementById("outlineTree").contains(document.querySelector(".outline-editor")))], [2, false]);
    await app.page.click('.outline-row[data-id="a1"] .outline-label');
    await app.page.keyboard.press("Control+a");
    await app.page.keyboard.type("   ");
    await app.page.keyboard.press("Enter");
    assert.deepEqual([(await outlineText(app))[2], (await editor(app)).selected], ["3·未命名主题*", ["a1"]]);
    assert.equal(await app.page.evaluate(() => document.getElementById("outlinePanel").hidden), false);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

// The outline's rows and the canvas's topics as they stand, beside both built afresh from
// the same state (rows by a second outline, topics by a second drawing pass).
const besideFresh = (app) =>
  app.page.evaluate(async () => {
    const { setupOutline } = await import("/outline/outline-view.js");
    const { createCanvasRenderer } = await import("/canvas/renderer.js");
    const { createTextMeasurer } = await import("/canvas/text-measure.js");
    const { state } = await import("/editor/state.js");
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const panel = document.createElement("aside");
    panel.innerHTML = '<div class="outline-tree"></div>';
    document.body.append(panel);
    const doc = { getElementById: (id) => (id === "outlineTree" ? panel.firstChild : null), createElement: (n) => document.createElement(n), createDocumentFragment: () => document.createDocumentFragment() };
    setupOutline({ state, doc, actions: {}, windowAbove: Infinity }).renderOutline();
    const rows = (tree) => [...tree.querySelectorAll(".outline-row")].map((row) => row.outerHTML).join("\n");
    const world = document.querySelector(".world");
    const layer = document.createElement("div");
    const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
    world.append(svg, layer);
    createCanvasRenderer({ state: { ...state, positions: new Map(), measuredNodeHeights: new Map() }, dom: { nodes: layer, connections: svg }, measure: createTextMeasurer().measure }).render();
    // Each topic as placed in the world: its group's offset added to its own place (the pass
    // chooses the offsets; kept and fresh drawings may split a place differently).
    const placed = (el) => {
      const clone = el.cloneNode(true);
      const group = el.parentNode.style;
      if (group.left) clone.style.left = `${parseFloat(el.style.left) + parseFloat(group.left)}px`;
      if (group.top) clone.style.top = `${parseFloat(el.style.top) + parseFloat(group.top)}px`;
      return clone.outerHTML;
    };
    const topics = (root) => [...root.querySelectorAll(".mind-node")].map(placed).join("\n");
    const result = {
      selected: [...state.selectedIds].join(","),
      rows: rows(document.getElementById("outlineTree")) === rows(panel.firstChild),
      topics: topics(document.getElementById("nodes")) === topics(layer),
    };
    panel.remove();
    layer.remove();
    svg.remove();
    return result;
  });

test("outline: selection changes from rows and keys mark the rows and the canvas as a rebuild would", async () => {
  const app = await open();
  try {
    await app.page.click("#outlineBtn");
    const seen = [];
    const check = async (name) => {
      const result = await besideFresh(app);
      seen.push(result.selected);
      assert.deepEqual([result.rows, result.topics], [true, true], `${name} (${result.selected})`);
    };
    await app.page.click('.outline-row[data-id="b"]');
    await check("a row clicked");
    await app.page.keyboard.press("ArrowUp");
    await check("arrow up from a focused row");
    await app.page.keyboard.press("Control+a");
    await check("select all");
    await app.page.click('.outline-row[data-id="r"]');
    await check("the centre's row");
    await app.page.click("#outlineBtn");
    await check("back on the canvas");
    assert.deepEqual(seen.slice(0, 4), ["b", "a", "r,a,b", "r"]);
  } finally {
    await app.close();
  }
});

test("a topic clicked after a summary: the summary's mark goes as a full drawing would draw it", async () => {
  const app = await open();
  try {
    await app.page.click("#canvasTabList .canvas-tab >> nth=1");
    await app.page.waitForFunction(() => document.querySelector("#nodes .mind-summary"));
    await app.page.click("#nodes .mind-summary");
    assert.deepEqual((await editor(app)).summaries, ["s1"]);
    const marks = () =>
      app.page.evaluate(() => [...document.querySelectorAll("#nodes .mind-summary, #nodes .mind-node")].map((el) => `${el.className}|${el.getAttribute("aria-selected")}`).join(" "));
    const marked = await marks();
    await app.page.click("#mind-node-r");
    await settled(app);
    const shown = await marks();
    assert.deepEqual([(await editor(app)).summaries, (await editor(app)).selected], [[], ["r"]]);
    await app.page.evaluate(async () => (await import("/editor/state.js")).render());
    await settled(app);
    assert.equal(shown, await marks(), "the marks equal a full drawing's");
    assert.notEqual(shown, marked);
  } finally {
    await app.close();
  }
});

test("outline: renaming clears a summary selection; a canvas switch and undo show at once", async () => {
  const app = await open();
  try {
    await app.page.click(".canvas-tab >> nth=1");
    await app.page.evaluate(async () => {
      const { selectSummary } = await import("/editor/commands.js");
      selectSummary("s1");
    });
    await app.page.click("#outlineBtn");
    await app.page.click('.outline-row[data-id="a"] .outline-label');
    let e = await editor(app);
    assert.deepEqual([e.selected, e.summaries], [["a"], []]);
    await app.page.keyboard.type("!");
    // A click elsewhere ends the rename with saving.
    await app.page.click('.outline-row[data-id="b"]');
    e = await editor(app);
    assert.ok(e.labels.includes("樱桃!"));
    assert.deepEqual(e.selected, ["b"]);
    await app.page.click("#undoBtn");
    assert.deepEqual(await outlineText(app), ["1⌄中心二", "2›樱桃", "2·苹果派*"]);
    await app.page.click(".canvas-tab >> nth=0").catch(() => {});
    await app.page.click("#outlineBtn");
    assert.equal(await app.page.evaluate(() => document.getElementById("outlinePanel").hidden), true);
    await app.page.click(".canvas-tab >> nth=0");
    await app.page.click("#outlineBtn");
    assert.deepEqual(await outlineText(app), ["1⌄中心一*", "2›苹果", "2·香蕉"]);
    // Opening search closes the outline.
    await app.page.keyboard.press("Control+f");
    assert.deepEqual(await app.page.evaluate(() => [document.getElementById("outlinePanel").hidden, document.getElementById("outlineBtn").textContent]), [true, "大纲"]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("search: edits are found by the next keystroke, also those made on a canvas left since", async () => {
  const app = await open();
  const rename = (id, label) =>
    app.page.evaluate(async ([id, label]) => {
      const { commit } = await import("/editor/state.js");
      commit((map) => {
        map.nodes[id].label = label;
      });
    }, [id, label]);
  const tab = (n) => app.page.click(`#canvasTabList .canvas-tab >> nth=${n}`);
  const rows = async () => (await panel(app)).rows;
  try {
    await app.page.keyboard.press("Control+f");
    await search(app, "葡萄");
    assert.deepEqual(await rows(), []);
    // Indexed by that keystroke; then the second canvas is edited and left again.
    await tab(1);
    await rename("b", "葡萄干");
    await tab(0);
    await rename("a", "青葡萄");
    await search(app, "葡萄 ");
    assert.deepEqual(await rows(), ["青葡萄|第一页|青葡萄", "葡萄干|第二页|葡萄干"]);
    await app.page.evaluate(async () => (await import("/editor/state.js")).undo());
    await search(app, "葡萄");
    assert.deepEqual(await rows(), ["葡萄干|第二页|葡萄干"]);
  } finally {
    await app.close();
  }
});

// 3,011 topics: 30 main branches of 99 topics each, and two free trees of five.
function bigDocument() {
  const nodes = { r: { id: "r", parentId: null, label: "中心", children: [] } };
  const add = (id, parentId, extra = {}) => {
    nodes[id] = { id, parentId, label: `主题 ${id}`, children: [], ...extra };
    nodes[parentId].children.push(id);
  };
  for (let b = 0; b < 30; b += 1) {
    add(`b${b}`, "r", { side: b % 2 ? "left" : "right" });
    for (let i = 0; i < 99; i += 1) add(`b${b}-${i}`, `b${b}`);
  }
  for (const f of ["f1", "f2"]) {
    add(f, "r", { free: true, x: 900, y: f === "f1" ? 300 : 600 });
    for (let i = 0; i < 4; i += 1) add(`${f}-${i}`, f);
  }
  const map = { version: 1, title: "大", rootId: "r", layout: "balanced", nodes, summaries: [] };
  return JSON.stringify({ version: 2, activeCanvasId: "c1", canvases: [{ id: "c1", name: "一", map }] });
}

test("outline of 3,000 topics: only rows near the shown part exist, placed as in the full list; the selected row is brought into view", async () => {
  const app = await openApp({
    answers: {
      take_pending_project: { content: bigDocument(), format: "json", name: "大.kmind", path: "/docs/大.kmind", bytes: null },
      activate_project_path: null,
    },
  });
  try {
    await app.page.waitForFunction(() => document.querySelectorAll("#nodes .mind-node").length > 3000);
    await app.page.click("#outlineBtn");
    await settled(app);
    // The same rows built in full beside it give each row's place and the scroll range.
    const full = await app.page.evaluate(async () => {
      const { setupOutline } = await import("/outline/outline-view.js");
      const { state } = await import("/editor/state.js");
      const panel = document.createElement("aside");
      panel.className = "outline-panel";
      panel.style.cssText = "position:fixed;inset:0;visibility:hidden";
      panel.innerHTML = '<div class="outline-tree" id="fullOutlineTree"></div>';
      document.body.append(panel);
      const doc = { getElementById: (id) => (id === "outlineTree" ? panel.firstChild : null), createElement: (n) => document.createElement(n), createDocumentFragment: () => document.createDocumentFragment() };
      setupOutline({ state, doc, actions: {}, windowAbove: Infinity }).renderOutline();
      const tree = panel.firstChild;
      const base = tree.getBoundingClientRect().top;
      const result = { height: tree.scrollHeight, ids: [...tree.children].map((row) => row.dataset.id), tops: [...tree.children].map((row) => row.getBoundingClientRect().top - base) };
      panel.remove();
      return result;
    });
    assert.equal(full.ids.length, 3011);
    const look = () =>
      app.page.evaluate(() => {
        const tree = document.getElementById("outlineTree");
        const rows = [...tree.querySelectorAll(".outline-row")];
        const box = tree.getBoundingClientRect();
        const shown = [box.top + 20, box.top + box.height / 2, box.bottom - 40].map((y) => document.elementFromPoint(box.left + box.width / 2, y)?.closest(".outline-row")?.dataset.id ?? null);
        const top = (row) => row.getBoundingClientRect().top - box.top + tree.scrollTop;
        return { height: tree.scrollHeight, scrollTop: tree.scrollTop, client: tree.clientHeight, rows: rows.map((row) => [row.dataset.id, top(row)]), shown };
      });
    const check = async (where) => {
      const view = await look();
      assert.equal(view.height, full.height, `${where}: the scroll range of the full list`);
      assert.ok(view.rows.length < 200, `${where}: ${view.rows.length} rows built`);
      for (const [id, top] of view.rows) assert.equal(top, full.tops[full.ids.indexOf(id)], `${where}: row ${id}`);
      // What is shown at three heights is the full list's row there.
      const expected = [20, view.client / 2, view.client - 40].map((y) => {
        const at = view.scrollTop + y;
        let k = full.tops.findLastIndex((top) => top <= at);
        return at < full.tops[k] + 32 ? full.ids[k] : null;
      });
      assert.deepEqual(view.shown, expected, where);
      return view;
    };
    await check("top");
    for (const fraction of [0.37, 0.999, 0.5]) {
      await app.page.evaluate((f) => {
        const tree = document.getElementById("outlineTree");
        tree.scrollTop = f * (tree.scrollHeight - tree.clientHeight);
      }, fraction);
      await settled(app);
      await check(`scrolled to ${fraction}`);
    }
    assert.ok((await look()).shown.some((id) => id?.startsWith("b15")), "half way down shows branch 15");

    // A focused row stays built (and focused) when scrolled far away.
    await app.page.focus('.outline-row[data-id^="b15-"]');
    const focused = await app.page.evaluate(() => document.activeElement.dataset.id);
    await app.page.evaluate(() => (document.getElementById("outlineTree").scrollTop = 0));
    await settled(app);
    assert.equal(await app.page.evaluate(() => document.activeElement.dataset?.id), focused);
    await check("top again, a far row focused");

    // Selecting a far topic (as the canvas does) builds its row and scrolls it into view.
    await app.page.evaluate(async () => {
      const { state, render } = await import("/editor/state.js");
      state.selectedId = "f2-3";
      state.selectedIds = new Set(["f2-3"]);
      render();
    });
    await settled(app);
    const view = await check("after selecting the last topic");
    const inView = (view, id) => {
      const row = view.rows.find(([rowId]) => rowId === id);
      return Boolean(row) && row[1] >= view.scrollTop && row[1] + 32 <= view.scrollTop + view.client;
    };
    assert.ok(inView(view, "f2-3"), "the selected row is in view");
    // From a short list (every branch collapsed) to the long one with a far topic selected
    // in one edit: the row is scrolled to within the new list's range.
    const edit = (collapsed, selected) =>
      app.page.evaluate(async ([collapsed, selected]) => {
        const { commit } = await import("/editor/state.js");
        commit((map, state) => {
          for (let b = 0; b < 30; b += 1) map.nodes[`b${b}`].collapsed = collapsed;
          state.selectedId = selected;
          state.selectedIds = new Set([selected]);
        });
      }, [collapsed, selected]);
    await edit(true, "r");
    await settled(app);
    assert.equal((await look()).rows.length, 41);
    await edit(false, "b28-98");
    await settled(app);
    assert.ok(inView(await check("expanded with a far topic selected"), "b28-98"));
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
