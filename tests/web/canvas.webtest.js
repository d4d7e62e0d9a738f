// The drawing pass in Chromium: what it draws, and that a pass which keeps unchanged
// elements draws exactly what a full rebuild draws, through a run of edits.
import { test } from "node:test";
import assert from "node:assert/strict";
import { balancedNodes, openApp } from "./harness.js";

// Runs in the page: sets up two canvases over the page's style sheet, one kept across all
// steps (reusing elements) and one built afresh for every comparison.
async function pageSetup() {
  const load = (path) => import(new URL(path, location.href).href);
  const { createCanvasRenderer } = await load("canvas/renderer.js");
  const { createTextMeasurer } = await load("canvas/text-measure.js");
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const measurer = createTextMeasurer();
  const host = () => {
    const el = document.createElement("div");
    el.style.cssText = "position:fixed;inset:0;z-index:2147483000;background:#fff";
    el.innerHTML = '<div class="world" style="transform:translate(600px,400px)"><svg class="connections"></svg><div class="nodes-layer"></div></div>';
    document.body.append(el);
    return { el, nodes: el.querySelector(".nodes-layer"), connections: el.querySelector(".connections") };
  };
  const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
  const topic = (id, parentId, label, extra = {}) => ({ id, parentId, label, color: "graphite", fillColor: "#eceeef", note: "", link: "", bold: false, collapsed: false, children: [], ...extra });
  const nodes = {
    root: topic("root", null, "中心主题", { color: "red", fillColor: "#ff4d4f", textColor: "#ffffff", bold: true, collapsedSides: { left: false, right: false }, children: ["b1", "b2", "b3", "q\"'<b>", "free"] }),
    b1: topic("b1", "root", "分支主题 1", { side: "right", children: ["c1", "c2"], markers: [{ symbol: "1", color: "#e5484d", label: "优先级 1" }] }),
    c1: topic("c1", "b1", "第一行\n第二行", { note: "笔记", link: "https://example.com", italic: true }),
    c2: topic("c2", "b1", "一段很长很长的文字，会在主题里自动换行，因为它比最大宽度还要宽得多得多得多", { shape: "underline" }),
    b2: topic("b2", "root", "分支主题 2", { side: "left", shape: "pill", children: ["c3"], collapsed: true }),
    c3: topic("c3", "b2", "藏起来的", {}),
    b3: topic("b3", "root", "", { side: "left", image: { src: PNG, type: "image/png", name: "点.png", width: 30, height: 30 } }),
    "q\"'<b>": topic("q\"'<b>", "root", "<b>不是标记</b>", { side: "right", fontSize: 22 }),
    free: topic("free", "root", "自由主题", { free: true, freePosition: { x: 320, y: 260 }, children: ["f1", "f2"] }),
    f1: topic("f1", "free", "自由子 1"),
    f2: topic("f2", "free", "自由子 2"),
  };
  const state = {
    data: { version: 1, palette: "timeless", layout: "balanced", lineStyle: "curve", lineWidth: 1.5, lineColor: "#5f6670", summaries: [], rootId: "root", nodes },
    selectedId: "root", selectedIds: new Set(["root"]), positions: new Map(), measuredNodeHeights: new Map(), summaryPositions: new Map(),
  };
  const kept = host();
  const renderer = createCanvasRenderer({ state, dom: kept, measure: measurer.measure });
  // The topics in drawing order, and what breaks the rules of the groups that hold them:
  // which group holds which topic may differ between a kept and a fresh canvas.
  const groupFaults = (layer) => {
    const faults = [];
    for (const child of layer.children) {
      if (!child.classList.contains("topic-group")) continue;
      // A group may stand at an offset (left, top), may have a box (its size) and has
      // nothing else of its own.
      const boxed = child.classList.contains("boxed");
      const attrs = [...child.attributes].filter((a) => a.name !== "style").map((a) => `${a.name}=${a.value}`).join(" ");
      if (attrs !== `class=topic-group${boxed ? " boxed" : ""} role=none`) faults.push(`attributes ${attrs}`);
      const own = boxed ? ["left", "top", "width", "height", "contain-intrinsic-size", "contain-intrinsic-width", "contain-intrinsic-height"] : ["left", "top"];
      for (const name of child.style) if (!own.includes(name)) faults.push(`group style ${name}`);
      if (boxed) {
        const size = `${child.style.width} ${child.style.height}`;
        if (!/^\d+px \d+px$/.test(size) || child.style.containIntrinsicSize !== size) faults.push(`box ${size} ${child.style.containIntrinsicSize}`);
      }
      faults.push(...paintFaults(child));
      if (child.childElementCount === 0 || child.childElementCount > 256) faults.push(`${child.childElementCount} topics in a group`);
      if (child.childNodes.length !== child.childElementCount) faults.push("text in a group");
      for (const el of child.children) if (!el.classList.contains("mind-node")) faults.push(`${el.className} in a group`);
    }
    return faults;
  };
  // Where a group's topics paint beyond its box: every topic and every part of it lies
  // inside, by a margin that leaves room for its shadows; a boxed group is not much larger
  // than its topics need either (a group may keep its origin up to 256 px away).
  const paintFaults = (group) => {
    if (!group.classList.contains("boxed")) return [];
    const box = group.getBoundingClientRect();
    const scale = box.width / group.offsetWidth || 1;
    const faults = [];
    const union = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
    for (const topic of group.children) {
      for (const el of [topic, ...topic.querySelectorAll("*")]) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        // Shadows and outlines reach 32 px beyond the topic.
        const reach = el === topic ? 32 * scale : 0;
        if (r.left - reach < box.left || r.top - reach < box.top || r.right + reach > box.right || r.bottom + reach > box.bottom) {
          faults.push(`${topic.dataset.id} ${el.className} paints outside its group's box`);
        }
        union.left = Math.min(union.left, r.left);
        union.top = Math.min(union.top, r.top);
        union.right = Math.max(union.right, r.right);
        union.bottom = Math.max(union.bottom, r.bottom);
      }
    }
    const loose = (256 + 48 + 2) * scale;
    if (union.left - box.left > loose || union.top - box.top > loose || box.right - union.right > 50 * scale || box.bottom - union.bottom > 50 * scale) {
      faults.push(`group box ${JSON.stringify(box)} far larger than its topics ${JSON.stringify(union)}`);
    }
    return faults;
  };
  // A topic as placed in the world: its group's offset added to its own place.
  const placed = (el) => {
    const clone = el.cloneNode(true);
    const group = el.parentNode.style;
    if (group.left) clone.style.left = `${parseFloat(el.style.left) + parseFloat(group.left)}px`;
    if (group.top) clone.style.top = `${parseFloat(el.style.top) + parseFloat(group.top)}px`;
    return clone.outerHTML;
  };
  const snapshot = (dom, s) => ({
    nodes: [...dom.nodes.querySelectorAll(".mind-node")].map(placed).join("\n"),
    // Where the engine lays each topic out, to the layout unit.
    boxes: [...dom.nodes.querySelectorAll(".mind-node")].map((el) => { const r = el.getBoundingClientRect(); return `${el.dataset.id} ${r.left} ${r.top} ${r.width} ${r.height}`; }).join("\n"),
    // Kept or fresh, a shown canvas of exact places boxes every group.
    unboxed: [...dom.nodes.querySelectorAll(".topic-group:not(.boxed)")].length,
    loose: [...dom.nodes.children].filter((el) => !el.classList.contains("topic-group")).map((el) => el.className),
    groupFaults: groupFaults(dom.nodes),
    connections: dom.connections.innerHTML,
    positions: JSON.stringify([...s.positions]),
    heights: JSON.stringify([...s.measuredNodeHeights]),
  });
  window.__canvasTest = {
    state,
    renderer,
    kept,
    addChildren(parentId, count, prefix) {
      for (let i = 0; i < count; i += 1) {
        nodes[`${prefix}${i}`] = topic(`${prefix}${i}`, parentId, `主题 ${prefix}${i}`);
        nodes[parentId].children.push(`${prefix}${i}`);
      }
    },
    // `selectionOnly`: the change was the selection alone, drawn as the page draws one.
    async step(selectionOnly = false) {
      // Groups that the pass moves as a whole: a new offset, the same topics, none of them
      // written again.
      const style = (el) => `${el.style.left} ${el.style.top}`;
      const before = [...kept.nodes.children].map((g) => [g, style(g), [...g.children].map((el) => [el, style(el)])]);
      if (selectionOnly) renderer.renderSelection();
      else renderer.render();
      await frames();
      const movedWhole = before.filter(([g, at, topics]) =>
        g.isConnected && style(g) !== at && g.childElementCount === topics.length &&
        topics.every(([el, place], i) => g.children[i] === el && style(el) === place)).length;
      const fresh = host();
      const freshState = { ...state, positions: new Map(), measuredNodeHeights: new Map() };
      createCanvasRenderer({ state: freshState, dom: fresh, measure: measurer.measure }).render();
      await frames();
      const result = { kept: snapshot(kept, state), fresh: snapshot(fresh, freshState), movedWhole };
      fresh.el.remove();
      return result;
    },
  };
}

test("a pass that keeps elements draws exactly what a full rebuild draws", async () => {
  const app = await openApp();
  try {
    await app.page.evaluate(pageSetup);
    const steps = [
      ["first drawing", null],
      ["select another topic", (s) => { s.selectedId = "c1"; s.selectedIds = new Set(["c1"]); }],
      ["add a child", (s) => { const n = s.data.nodes; n.c4 = { ...n.c3, id: "c4", parentId: "c1", label: "新主题" }; n.c1.children.push("c4"); }],
      ["label wraps onto a second line", (s) => { s.data.nodes.c4.label = "新主题\n第二行"; }],
      ["select the centre: its side toggles show", (s) => { s.selectedId = "root"; s.selectedIds = new Set(["root"]); }],
      ["select a collapsed topic on the left", (s) => { s.selectedId = "b2"; s.selectedIds = new Set(["b2"]); }],
      ["select a parent, then add a second selected", (s) => { s.selectedId = "b1"; s.selectedIds = new Set(["b1", "c4"]); }],
      // Selection changes drawn without a pass: the marked and unmarked topics, the primary's
      // toggles (a collapsed one, the centre's sides), pictures, hidden members, connectors.
      ["selection only: the centre", (s) => { s.selectedId = "root"; s.selectedIds = new Set(["root"]); }, true],
      ["selection only: a branch added, the centre stays selected but not primary", (s) => { s.selectedId = "b1"; s.selectedIds = new Set(["root", "b1"]); }, true],
      ["selection only: a collapsed topic with a hidden child", (s) => { s.selectedId = "b2"; s.selectedIds = new Set(["c3", "b2"]); }, true],
      ["selection only: the picture topic and a free child", (s) => { s.selectedId = "b3"; s.selectedIds = new Set(["f2", "b3"]); }, true],
      ["selection only: the primary leaves, a member stays", (s) => { s.selectedId = "f2"; s.selectedIds = new Set(["f2"]); }, true],
      ["a topic turns bold, a parent and its child selected", (s) => { s.data.nodes.c1.bold = true; s.selectedId = "b1"; s.selectedIds = new Set(["b1", "c1"]); }],
      ["selection only: the bold child alone", (s) => { s.selectedId = "c1"; s.selectedIds = new Set(["c1"]); }, true],
      ["selection only: nothing selected", (s) => { s.selectedId = null; s.selectedIds = new Set(); }, true],
      ["selection only: every topic", (s) => { s.selectedId = "root"; s.selectedIds = new Set(Object.keys(s.data.nodes)); }, true],
      ["expand a collapsed topic", (s) => { s.data.nodes.b2.collapsed = false; }],
      ["collapse a side of the centre", (s) => { s.data.nodes.root.collapsedSides.left = true; s.selectedId = "root"; s.selectedIds = new Set(["root"]); }],
      ["several selected", (s) => { s.data.nodes.root.collapsedSides.left = false; s.selectedIds = new Set(["c2", "f1", "b3"]); s.selectedId = "c2"; }],
      ["a free topic dragged elsewhere, nothing else", (s) => { s.data.nodes.free.freePosition = { x: 360, y: 310 }; }],
      ["a pass with nothing changed", null],
      ["move a subtree", (s) => { const n = s.data.nodes; n.b1.children = ["c2"]; n["q\"'<b>"].children.push("c1"); n.c1.parentId = "q\"'<b>"; }],
      ["delete a topic", (s) => { const n = s.data.nodes; n.b1.children = []; delete n.c2; s.selectedIds = new Set(["f1"]); s.selectedId = "f1"; }],
      ["org layout", (s) => { s.data.layout = "org"; }],
      ["org elbow", (s) => { s.data.lineStyle = "elbow"; }],
      ["right layout, straight", (s) => { s.data.layout = "right"; s.data.lineStyle = "straight"; }],
      ["left layout, curve, thick", (s) => { s.data.layout = "left"; s.data.lineStyle = "curve"; s.data.lineWidth = 2.2; }],
      ["thicker lines only", (s) => { s.data.lineWidth = 3; }],
      ["palette and style", (s) => { s.data.layout = "balanced"; s.data.palette = "vivid"; s.data.nodes.b1.bold = true; s.data.nodes.b3.shape = "rect"; }],
      ["remove the picture", (s) => { delete s.data.nodes.b3.image; s.data.nodes.b3.label = "新主题"; }],
      // Enough topics for several groups: long runs of new topics in the middle of a group,
      // short runs that make one group grow past its limit, whole groups emptied, moves
      // across groups and a run at the very start.
      ["300 new topics in the middle", () => window.__canvasTest.addChildren("b1", 300, "p")],
      ["60 new topics under p5", () => window.__canvasTest.addChildren("p5", 60, "p5-")],
      ["60 new topics under p6", () => window.__canvasTest.addChildren("p6", 60, "p6-")],
      ["60 new topics under p7", () => window.__canvasTest.addChildren("p7", 60, "p7-")],
      ["a grown subtree moves across groups", (s) => { const n = s.data.nodes; n.b1.children = n.b1.children.filter((id) => id !== "p6"); n.f2.children.push("p6"); n.p6.parentId = "f2"; }],
      ["a subtree moves to the front", (s) => { const n = s.data.nodes; n.b1.children = n.b1.children.filter((id) => id !== "p7"); n.root.children.unshift("p7"); n.p7.parentId = "root"; n.p7.side = "right"; }],
      ["a topic in every group relabelled", (s) => { for (let i = 0; i < 300; i += 37) s.data.nodes[`p${i}`].label += " 改"; }],
      ["most of the topics collapsed away", (s) => { s.data.nodes.b1.collapsed = true; s.selectedId = "b1"; s.selectedIds = new Set(["b1"]); }],
      ["and shown again", (s) => { s.data.nodes.b1.collapsed = false; }],
      ["a long run at the very start", (s) => { const n = s.data.nodes; n.root.children = n.root.children.filter((id) => id !== "p7"); n.b1.children.unshift("p7"); n.p7.parentId = "b1"; delete n.p7.side; s.data.layout = "right"; }],
      ["selection only: topics in several groups", (s) => { s.selectedId = "p250"; s.selectedIds = new Set(["p7", "p5-3", "p250"]); }, true],
      ["selection only: the right layout's centre", (s) => { s.selectedId = "root"; s.selectedIds = new Set(["root", "p250"]); }, true],
    ];
    let shifts = 0;
    for (const [name, change, selectionOnly = false] of steps) {
      if (change) await app.page.evaluate(`(${change})(window.__canvasTest.state)`);
      const { kept, fresh, movedWhole } = await app.page.evaluate((only) => window.__canvasTest.step(only), selectionOnly);
      assert.equal(kept.nodes, fresh.nodes, `${name}: topic layer`);
      assert.equal(kept.boxes, fresh.boxes, `${name}: topic boxes`);
      shifts += movedWhole;
      assert.deepEqual([kept.loose, kept.groupFaults, fresh.loose, fresh.groupFaults], [[], [], [], []], `${name}: groups`);
      assert.deepEqual([kept.unboxed, fresh.unboxed], [0, 0], `${name}: groups without a box`);
      assert.equal(kept.connections, fresh.connections, `${name}: connectors`);
      assert.equal(kept.positions, fresh.positions, `${name}: positions`);
      assert.equal(kept.heights, fresh.heights, `${name}: measured heights`);
    }
    assert.ok(shifts > 0, "no step moved a group as a whole");
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("topic elements: structure, texts as text, toggles, and reuse on a selection change", async () => {
  const app = await openApp();
  try {
    await app.page.evaluate(pageSetup);
    await app.page.evaluate(() => window.__canvasTest.step());
    const drawn = await app.page.evaluate(() => {
      const { kept, renderer, state } = window.__canvasTest;
      const el = (id) => renderer.nodeElement(id);
      const quoted = el("q\"'<b>");
      const before = [...kept.nodes.querySelectorAll(".mind-node")];
      state.selectedId = "c2";
      state.selectedIds = new Set(["c2"]);
      renderer.render();
      const after = [...kept.nodes.querySelectorAll(".mind-node")];
      const replaced = after.filter((node, i) => node !== before[i]).map((node) => node.dataset.id);
      const box = (id) => {
        const r = el(id).getBoundingClientRect();
        return { w: Math.round(r.width), h: Math.round(r.height) };
      };
      return {
        ids: after.map((node) => node.dataset.id),
        replaced,
        quotedText: quoted.querySelector(".node-text").textContent,
        quotedHasB: !!quoted.querySelector("b"),
        rootClasses: el("root").className,
        b2Toggle: el("b2").querySelector(".collapse-dot")?.outerHTML,
        c2Handle: !!el("c2").querySelector(".node-resize-handle.right"),
        b3: { classes: el("b3").className, label: el("b3").getAttribute("aria-label"), img: el("b3").querySelector("img").getAttribute("width") },
        c1: { meta: el("c1").querySelector(".node-meta").children.length, classes: el("c1").className },
        widths: { b1: [box("b1").w, state.positions.get("b1")], c2: box("c2") },
        metricWidth: renderer.currentMetrics().estimatedNodeWidth("c2"),
        connectors: kept.connections.querySelectorAll("path").length,
      };
    });
    assert.deepEqual(drawn.ids, ["root", "b1", "c1", "c2", "b2", "b3", "q\"'<b>", "free", "f1", "f2"]);
    // A selection change replaces no element: the topics that gained or lost it are
    // brought up to date in place (that they then equal a fresh build is checked above).
    assert.deepEqual(drawn.replaced, []);
    assert.equal(drawn.quotedText, "<b>不是标记</b>");
    assert.equal(drawn.quotedHasB, false);
    assert.equal(drawn.rootClasses, "mind-node root shape-default has-fill is-bold");
    assert.equal(
      drawn.b2Toggle,
      '<button class="collapse-dot has-count" type="button" aria-label="展开 1 个子主题" title="已折叠 1 个子主题，点击展开" style="--toggle-line-color: #5f6670;">1</button>',
    );
    assert.equal(drawn.c2Handle, true);
    assert.deepEqual(drawn.b3, { classes: "mind-node left shape-default has-image image-only has-fill branch", label: "图片主题：点.png", img: "30" });
    assert.equal(drawn.c1.meta, 2);
    assert.match(drawn.c1.classes, /multiline/);
    // The drawn width is the metric's width, so children and connectors meet the drawn edge.
    assert.equal(drawn.widths.c2.w, drawn.metricWidth);
    // Connectors: one trunk per side of the centre, one below b1, one in the free tree.
    assert.equal(drawn.connectors, 4);
  } finally {
    await app.close();
  }
});

test("the page draws the starter map, fits and centres it, zooms and collapses a side", async () => {
  const app = await openApp();
  try {
    const { page } = app;
    const read = () =>
      page.evaluate(() => {
        const canvas = document.getElementById("canvas").getBoundingClientRect();
        const nodes = [...document.querySelectorAll("#nodes .mind-node")];
        const boxes = nodes.map((n) => n.getBoundingClientRect());
        const left = Math.min(...boxes.map((b) => b.left));
        const right = Math.max(...boxes.map((b) => b.right));
        const top = Math.min(...boxes.map((b) => b.top));
        const bottom = Math.max(...boxes.map((b) => b.bottom));
        return {
          ids: nodes.map((n) => n.dataset.id),
          paths: document.querySelectorAll("#connections path").length,
          readout: document.getElementById("zoomResetBtn").textContent,
          selectedPreset: [...document.querySelectorAll("#zoomMenu [aria-selected='true']")].map((b) => b.dataset.zoom),
          offCentre: [Math.round((left + right) / 2 - (canvas.left + canvas.width / 2)), Math.round((top + bottom) / 2 - (canvas.top + canvas.height / 2))],
          title: document.title,
          field: document.getElementById("documentTitle").value,
        };
      });
    let view = await read();
    assert.deepEqual(view.ids, ["root", "branch4", "branch3", "branch1", "branch2"]);
    assert.equal(view.paths, 2);
    assert.equal(view.title, "我的思维导图");
    assert.equal(view.field, "我的思维导图");
    const setTitles = await app.calls((c) => c.kind === "window" && c.name === "setTitle");
    assert.ok(setTitles.length >= 1);

    await page.click("#zoomInBtn");
    assert.equal((await read()).readout, "112%");
    await page.click("#fitBtn");
    view = await read();
    // The starter map is small: fitting never enlarges it beyond 100 % and centres it.
    assert.equal(view.readout, "100%");
    assert.deepEqual(view.selectedPreset, ["100"]);
    for (const d of view.offCentre) assert.ok(Math.abs(d) <= 1, `centred: ${view.offCentre}`);

    await page.click("#zoomResetBtn");
    await page.fill("#zoomInput", "500");
    await page.press("#zoomInput", "Enter");
    assert.equal((await read()).readout, "200%");
    assert.equal(await page.isHidden("#zoomMenu"), true);
    await page.click("#zoomResetBtn");
    await page.click("#zoomMenu [data-zoom='50']");
    view = await read();
    assert.deepEqual([view.readout, view.selectedPreset], ["50%", ["50"]]);

    // The central topic is selected at start, so both side toggles show; collapsing the
    // left side hides its branches and its toggle shows their count.
    await page.click("#mind-node-root .root-side-toggle.left");
    view = await read();
    assert.deepEqual(view.ids, ["root", "branch1", "branch2"]);
    assert.equal(await page.textContent("#mind-node-root .root-side-toggle.left"), "2");
    assert.equal(view.paths, 1);
    assert.equal(await page.getAttribute("#undoBtn", "disabled"), null);

    // Every layout and line style draws; the org chart hangs one bus below the centre.
    const shapes = await page.evaluate(async () => {
      const { state, render } = await import(new URL("editor/state.js", location.href).href);
      state.data.nodes.root.collapsedSides.left = false;
      const out = [];
      for (const layout of ["balanced", "left", "right", "org"]) {
        for (const lineStyle of ["curve", "elbow", "straight"]) {
          state.data.layout = layout;
          state.data.lineStyle = lineStyle;
          render();
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const sides = [...document.querySelectorAll("#nodes .mind-node")].map((n) => n.className.split(" ")[1]).join(",");
          out.push(`${layout}/${lineStyle}: ${document.querySelectorAll("#connections path").length} ${sides}`);
        }
      }
      return out;
    });
    assert.deepEqual(shapes, [
      "balanced/curve: 2 root,left,left,right,right",
      "balanced/elbow: 4 root,left,left,right,right",
      "balanced/straight: 4 root,left,left,right,right",
      "left/curve: 1 root,left,left,left,left",
      "left/elbow: 4 root,left,left,left,left",
      "left/straight: 4 root,left,left,left,left",
      "right/curve: 1 root,right,right,right,right",
      "right/elbow: 4 root,right,right,right,right",
      "right/straight: 4 root,right,right,right,right",
      "org/curve: 1 root,down,down,down,down",
      "org/elbow: 1 root,down,down,down,down",
      "org/straight: 4 root,down,down,down,down",
    ]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test("a hidden canvas keeps the estimates, and its kept elements are measured once shown", async () => {
  const app = await openApp();
  try {
    const result = await app.page.evaluate(async () => {
      const { state, render } = await import(new URL("editor/state.js", location.href).href);
      const workspace = document.getElementById("workspace");
      state.data.nodes.branch1.label = "第一行\n第二行\n第三行";
      workspace.classList.add("outline-open");
      render();
      const hidden = { heights: [...state.measuredNodeHeights.values()], y: state.positions.get("branch2").y };
      workspace.classList.remove("outline-open");
      render();
      const shown = { heights: [...state.measuredNodeHeights.values()], y: state.positions.get("branch2").y };
      // Hidden again with nothing changed: no element needs reading, and still the pass
      // sees the hidden canvas as a full rebuild would.
      workspace.classList.add("outline-open");
      render();
      const rehidden = [...state.measuredNodeHeights.values()];
      workspace.classList.remove("outline-open");
      render();
      return { hidden, shown, rehidden, reshown: [...state.measuredNodeHeights.values()] };
    });
    assert.deepEqual(result.rehidden, [0, 0, 0, 0, 0]);
    assert.deepEqual(result.reshown, result.shown.heights);
    assert.deepEqual(result.hidden.heights, [0, 0, 0, 0, 0]);
    assert.ok(result.shown.heights.every((h) => h > 0));
    // Estimated three lines of 18 px: ceil(3 × 23.4 + 16) = 87; drawn, the height is read.
    assert.equal(result.hidden.y, (87 + 42 + 6) / 2 - 21);
    assert.notEqual(result.shown.y, undefined);
  } finally {
    await app.close();
  }
});

test("a large map draws its topics without transitions", async () => {
  const app = await openApp();
  try {
    const durations = await app.page.evaluate(async () => {
      const { state, render } = await import(new URL("editor/state.js", location.href).href);
      const duration = () => getComputedStyle(document.getElementById("mind-node-branch1")).transitionDuration;
      const small = duration();
      const nodes = state.data.nodes;
      for (let i = 0; i < 2000; i += 1) {
        nodes[`x${i}`] = { ...nodes.branch1, id: `x${i}`, parentId: "branch1", label: `子主题 ${i}`, children: [] };
        nodes.branch1.children.push(`x${i}`);
      }
      render();
      const large = duration();
      nodes.branch1.collapsed = true;
      render();
      return { small, large, collapsed: duration() };
    });
    assert.equal(durations.small, "0.14s, 0.14s");
    assert.equal(durations.large, "0s");
    assert.equal(durations.collapsed, "0.14s, 0.14s");
  } finally {
    await app.close();
  }
});

// The world's far extent (an outline far beyond any view, so that Chromium paints only
// what is near the view) must stay invisible: no pixel, no scroll space, no press, no
// announcement.
test("the world's far extent draws nothing, adds no scroll space and takes no press", async () => {
  const app = await openApp();
  try {
    const { page } = app;
    const scroller = page.locator("#canvasScroller");
    const read = () =>
      page.evaluate(() => {
        const s = document.getElementById("canvasScroller");
        const r = s.getBoundingClientRect();
        const hits = [];
        for (let x = r.left + 5; x < r.right; x += 37) {
          for (let y = r.top + 5; y < r.bottom; y += 29) hits.push(document.elementFromPoint(x, y));
        }
        return { size: [s.scrollWidth, s.scrollHeight], hitsExtent: hits.some((el) => el?.closest(".world-extent")) };
      });
    // The page may still be settling after it opens (fonts, the start-up centring): a
    // shot counts once the next one agrees with it.
    const stableShot = async () => {
      let last = await scroller.screenshot();
      for (let i = 0; i < 40; i += 1) {
        await page.waitForTimeout(100);
        const next = await scroller.screenshot();
        if (next.equals(last)) return next;
        last = next;
      }
      throw new Error("the canvas never stopped changing");
    };
    const extent = page.locator("#world > .world-extent");
    assert.equal(await extent.count(), 1);
    assert.equal(await extent.getAttribute("aria-hidden"), "true");
    const shown = { ...(await read()), shot: await stableShot() };
    assert.equal(shown.hitsExtent, false);
    await page.evaluate(() => document.querySelector("#world > .world-extent").remove());
    const without = { ...(await read()), shot: await stableShot() };
    assert.deepEqual(shown.size, without.size);
    assert.ok(shown.shot.equals(without.shot), "the canvas looks the same without the extent");
  } finally {
    await app.close();
  }
});

test("an edit on one side of a balanced map moves the other side's groups not at all and this side's as wholes", async () => {
  const app = await openApp();
  try {
    await app.page.evaluate(pageSetup);
    // Six branches of 57 topics, alternating right and left, as a map grows: with groups
    // cut by count alone every group would hold topics of both sides.
    await app.page.evaluate((nodes) => {
      const { state } = window.__canvasTest;
      state.data = { ...state.data, layout: "balanced", rootId: "root", nodes, summaries: [] };
      state.selectedId = "root";
      state.selectedIds = new Set(["root"]);
    }, balancedNodes({ branches: 6, children: 8, grandchildren: 6 }));
    const compare = async (name) => {
      const { kept, fresh } = await app.page.evaluate(() => window.__canvasTest.step());
      assert.equal(kept.nodes, fresh.nodes, `${name}: topic layer`);
      assert.deepEqual([kept.groupFaults, kept.unboxed], [[], 0], `${name}: groups`);
      assert.equal(kept.connections, fresh.connections, `${name}: connectors`);
      // No group holds topics of both sides (the centre may join either).
      const mixed = await app.page.evaluate(() =>
        [...window.__canvasTest.kept.nodes.children].filter((g) => new Set([...g.children].map((el) => el.classList.contains("left") ? "left" : el.classList.contains("right") ? "right" : "root").filter((s) => s !== "root")).size > 1).length);
      assert.equal(mixed, 0, `${name}: groups holding both sides`);
    };
    await compare("first drawing");
    // Topics added at the end of a right branch and at the end of a left one (before the
    // next branch's first topic, which starts a group of the other side).
    for (const [name, parent] of [["a child at the end of a right branch", "b2c7"], ["a child at the end of a left branch", "b3c7"]]) {
      const { moved, written } = await app.page.evaluate(async (parentId) => {
        const { state, renderer, kept } = window.__canvasTest;
        const nodes = state.data.nodes;
        const id = `${parentId}-new`;
        nodes[id] = { ...nodes[parentId], id, parentId, label: "新主题", children: [] };
        nodes[parentId].children.push(id);
        const before = new Map([...state.positions].map(([topic, p]) => [topic, { x: p.x, y: p.y }]));
        const records = [];
        const observer = new MutationObserver((list) => records.push(...list));
        observer.observe(kept.nodes, { attributes: true, attributeFilter: ["style"], subtree: true });
        renderer.render();
        records.push(...observer.takeRecords());
        observer.disconnect();
        let moved = 0;
        for (const [topic, p] of state.positions) {
          const b = before.get(topic);
          if (b && (b.x !== p.x || b.y !== p.y)) moved += 1;
        }
        const written = new Set(records.map((r) => r.target).filter((el) => el.classList.contains("mind-node"))).size;
        return { moved, written };
      }, parent);
      // The side's whole half moves; only the topics of the edited branch's group past the
      // new topic (and the new topic itself) are written one by one.
      assert.ok(moved > 150, `${name}: ${moved} topics moved`);
      assert.ok(written <= 57, `${name}: ${written} topic elements written for ${moved} moved`);
      await compare(name);
    }
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
