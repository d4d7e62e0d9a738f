// The canvas in the real program (WebKitGTK): the starter map drawn as laid out, the zoom
// control, a collapsed side showing its count, and a selection change drawn in place.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { decodePng } from "./png.js";
import { altDrag, chord } from "./page-actions.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const READ = `
  const canvas = document.getElementById("canvas").getBoundingClientRect();
  const nodes = [...document.querySelectorAll("#nodes .mind-node")];
  const boxes = nodes.map((n) => n.getBoundingClientRect());
  const mid = (a, b) => Math.round((Math.min(...boxes.map(a)) + Math.max(...boxes.map(b))) / 2);
  return {
    ids: nodes.map((n) => n.dataset.id),
    widths: nodes.map((n) => n.offsetWidth + "/" + parseFloat(n.style.width)),
    paths: document.querySelectorAll("#connections path").length,
    readout: document.getElementById("zoomResetBtn").textContent,
    offCentre: [mid((b) => b.left, (b) => b.right) - Math.round(canvas.left + canvas.width / 2),
      mid((b) => b.top, (b) => b.bottom) - Math.round(canvas.top + canvas.height / 2)],
    userSelect: getComputedStyle(nodes[0]).webkitUserSelect,
    toggle: document.querySelector("#mind-node-root .root-side-toggle.left")?.textContent ?? null,
  };`;

test("the starter map is drawn, fits and centres, and a collapsed side shows its count", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    // The window is revealed maximized, and the start-up sequence centres the central topic
    // once more for that size.
    await app.waitForStartup(display);
    let view = await app.exec(READ);
    assert.deepEqual(view.ids, ["root", "branch4", "branch3", "branch1", "branch2"]);
    // Drawn exactly as wide as the layout measured, so connectors meet the drawn edges.
    for (const pair of view.widths) assert.equal(pair.split("/")[0], pair.split("/")[1], pair);
    assert.equal(view.paths, 2);
    assert.equal(view.userSelect, "none");
    await app.click("#zoomInBtn");
    assert.equal((await app.exec(READ)).readout, "112%");
    await app.click("#fitBtn");
    view = await app.exec(READ);
    assert.equal(view.readout, "100%");
    for (const d of view.offCentre) assert.ok(Math.abs(d) <= 1, `centred: ${view.offCentre}`);
    await app.click("#mind-node-root .root-side-toggle.left");
    // Connectors are redrawn in the next animation frame.
    await app.execAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    view = await app.exec(READ);
    assert.deepEqual(view.ids, ["root", "branch1", "branch2"]);
    assert.equal(view.toggle, "2");
    assert.equal(view.paths, 1);
  } finally {
    await app.quit();
  }
});

// In the page, with `state`, `createCanvasRenderer` and `createTextMeasurer` loaded: a fresh
// drawing of the same state (`fresh`, into `layer` and `svg`) inside the same world.
const FRESH_DRAWING = `
  const world = document.querySelector(".world");
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  const layer = document.createElement("div");
  layer.className = "nodes-layer";
  world.append(svg, layer);
  const fresh = { ...state, positions: new Map(), measuredNodeHeights: new Map() };
  createCanvasRenderer({ state: fresh, dom: { nodes: layer, connections: svg }, measure: createTextMeasurer().measure }).render();`;

// In the page: the connector svg's box (`connectorBoxOf`), and whether it holds every path
// with its stroke (`holdsItsPaths`): a path outside it makes WebKitGTK repaint the whole
// layer on each highlight.
const CONNECTOR_BOX = `
  const connectorBoxOf = (el) => [el.getAttribute("viewBox"), el.getAttribute("width"), el.getAttribute("height"), el.style.left, el.style.top].join("|");
  const holdsItsPaths = (el) => {
    const v = (el.getAttribute("viewBox") || "").split(" ").map(Number);
    if (v.length !== 4 || el.style.left !== v[0] + "px" || el.style.top !== v[1] + "px") return false;
    return [...el.querySelectorAll("path")].every((p) => {
      const b = p.getBBox();
      const half = Number(p.getAttribute("stroke-width")) / 2 + 1;
      return b.x - half >= v[0] && b.y - half >= v[1] && b.x + b.width + half <= v[0] + v[2] && b.y + b.height + half <= v[1] + v[3];
    });
  };`;

// In the page: the topic layer and the connectors as they stand, beside a fresh drawing of
// the same state inside the same world.
const COMPARE_WITH_FRESH = `
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await frames();
  const load = (path) => import(new URL(path, location.href).href);
  const { state } = await load("editor/state.js");
  const { createCanvasRenderer } = await load("canvas/renderer.js");
  const { createTextMeasurer } = await load("canvas/text-measure.js");
  ${FRESH_DRAWING}
  await frames();
  ${CONNECTOR_BOX}
  const html = (root) => [...root.querySelectorAll(".mind-node, .mind-summary")].map((el) => el.outerHTML).join("\\n");
  const result = {
    selected: [...state.selectedIds],
    nodes: html(document.getElementById("nodes")) === html(layer),
    connections: document.getElementById("connections").innerHTML === svg.innerHTML,
    box: connectorBoxOf(document.getElementById("connections")) === connectorBoxOf(svg) && holdsItsPaths(document.getElementById("connections")),
    positions: JSON.stringify([...state.positions]) === JSON.stringify([...fresh.positions]),
  };
  svg.remove();
  layer.remove();
  return result;`;

test("selection changes by click and arrow key draw what a fresh drawing draws", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    // Clicks land where the topics stand once the start-up no longer moves the view.
    await app.waitForStartup(display);
    const steps = [
      ["click a branch", () => app.click("#mind-node-branch1")],
      ["arrow down to its sibling", () => app.keys("\uE015")],
      ["arrow left to the centre", () => app.keys("\uE012")],
      ["click the centre again", () => app.click("#mind-node-root")],
    ];
    const seen = [];
    for (const [name, act] of steps) {
      await act();
      const result = await app.execAsync(COMPARE_WITH_FRESH);
      seen.push(result.selected.join(","));
      assert.deepEqual([result.nodes, result.connections, result.box, result.positions], [true, true, true, true], `${name}: kept equals fresh`);
    }
    // Each step moved the selection (the comparison is not of one unchanged drawing).
    assert.equal(new Set(seen.slice(0, 3)).size, 3, seen.join(" "));
  } finally {
    await app.quit();
  }
});

test("a selection change keeps the topic elements and equals a fresh drawing; a hidden canvas is seen without a read", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    // Clicks land where the topics stand once the start-up no longer moves the view.
    await app.waitForStartup(display);
    await app.exec("window.__before = [...document.querySelectorAll('#nodes .mind-node')];");
    await app.click("#mind-node-branch1");
    await app.click("#mind-node-root");
    const result = await app.execAsync(`
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      await frames();
      const load = (path) => import(new URL(path, location.href).href);
      const { state, render } = await load("editor/state.js");
      const { createCanvasRenderer } = await load("canvas/renderer.js");
      const { createTextMeasurer } = await load("canvas/text-measure.js");
      const after = [...document.querySelectorAll("#nodes .mind-node")];
      const kept = after.every((el, i) => el === window.__before[i]);
      // A fresh canvas over the same state, inside the same world.
      ${FRESH_DRAWING}
      ${CONNECTOR_BOX}
  const html = (root) => [...root.querySelectorAll(".mind-node")].map((el) => el.outerHTML).join("\\n");
      const same = html(document.getElementById("nodes")) === html(layer) && JSON.stringify([...state.positions]) === JSON.stringify([...fresh.positions]);
      svg.remove();
      layer.remove();
      // Hidden with nothing changed: no element is read, and the estimates are used.
      const workspace = document.getElementById("workspace");
      workspace.classList.add("outline-open");
      render();
      const hidden = [...state.measuredNodeHeights.values()];
      workspace.classList.remove("outline-open");
      render();
      return { kept, same, hidden, shown: [...state.measuredNodeHeights.values()] };`);
    assert.equal(result.kept, true);
    assert.equal(result.same, true);
    assert.ok(result.hidden.every((h) => h === 0), `hidden: ${result.hidden}`);
    assert.ok(result.shown.every((h) => h > 0), `shown: ${result.shown}`);
  } finally {
    await app.quit();
  }
});

test("topics in several groups: kept equals fresh after inserts and moves, and hit-testing finds them", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    // Clicks land where the topics stand once the start-up no longer moves the view.
    await app.waitForStartup(display);
    const result = await app.execAsync(`
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const load = (path) => import(new URL(path, location.href).href);
      const { state, render } = await load("editor/state.js");
      const { createCanvasRenderer } = await load("canvas/renderer.js");
      const { createTextMeasurer } = await load("canvas/text-measure.js");
      const nodes = state.data.nodes;
      const add = (parentId, count, prefix) => {
        for (let i = 0; i < count; i += 1) {
          const id = prefix + i;
          nodes[id] = { ...nodes[parentId], id, parentId, label: "主题 " + id, side: undefined, children: [], collapsed: false };
          nodes[parentId].children.push(id);
        }
      };
      const layer = document.getElementById("nodes");
      const compare = () => {
        const world = document.querySelector(".world");
        const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
        const fresh = document.createElement("div");
        fresh.className = "nodes-layer";
        world.append(svg, fresh);
        const freshState = { ...state, positions: new Map(), measuredNodeHeights: new Map() };
        createCanvasRenderer({ state: freshState, dom: { nodes: fresh, connections: svg }, measure: createTextMeasurer().measure }).render();
        // A topic as placed in the world: a group's offset added to the topic's own place.
        const placed = (el) => {
          const clone = el.cloneNode(true);
          const group = el.parentNode.style;
          if (group.left) clone.style.left = (parseFloat(el.style.left) + parseFloat(group.left)) + "px";
          if (group.top) clone.style.top = (parseFloat(el.style.top) + parseFloat(group.top)) + "px";
          return clone.outerHTML;
        };
        ${CONNECTOR_BOX}
  const html = (root) => [...root.querySelectorAll(".mind-node")].map(placed).join("\\n");
        const same = html(layer) === html(fresh) && JSON.stringify([...state.positions]) === JSON.stringify([...freshState.positions]);
        // Where the engine lays each topic out, to the layout unit.
        const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].join(" "); };
        const freshBoxes = new Map([...fresh.querySelectorAll(".mind-node")].map((el) => [el.dataset.id, box(el)]));
        const misplaced = [...layer.querySelectorAll(".mind-node")].filter((el) => freshBoxes.get(el.dataset.id) !== box(el)).length;
        svg.remove();
        fresh.remove();
        const groups = [...layer.children].filter((el) => el.classList.contains("topic-group"));
        const faults = groups.filter((g) => g.childElementCount === 0 || g.childElementCount > 256 || g.getAttribute("role") !== "none" ||
          [...g.style].some((name) => !["left", "top", "width", "height", "contain-intrinsic-size", "contain-intrinsic-width", "contain-intrinsic-height"].includes(name)) ||
          g.classList.contains("boxed") !== (g.style.width !== ""));
        const moved = groups.filter((g) => g.style.left || g.style.top).length;
        return { same, misplaced, moved, groups: groups.length, faults: faults.length };
      };
      const steps = {};
      add("branch1", 400, "a");
      render();
      await frames();
      steps.added = compare();
      add("a3", 30, "b");
      add("branch2", 100, "c");
      render();
      await frames();
      steps.inserted = compare();
      nodes.branch1.children = nodes.branch1.children.filter((id) => id !== "a3");
      nodes.branch2.children.unshift("a3");
      nodes.a3.parentId = "branch2";
      render();
      await frames();
      steps.moved = compare();
      // Hit-testing: every topic whose centre shows on the canvas is found there.
      const canvas = document.getElementById("canvas");
      const view = canvas.getBoundingClientRect();
      let shown = 0;
      const missed = [];
      for (const el of layer.querySelectorAll(".mind-node")) {
        const r = el.getBoundingClientRect();
        const x = r.left + r.width / 2;
        const y = r.top + r.height / 2;
        if (x < view.left || y < view.top || x >= view.right || y >= view.bottom) continue;
        const hit = document.elementFromPoint(x, y);
        if (!hit || !canvas.contains(hit) || hit.closest(".canvas-footer")) continue;
        shown += 1;
        if (hit.closest(".mind-node") !== el) missed.push(el.id);
      }
      const looks = new Set([...layer.querySelectorAll(".topic-group")].map((g) => {
        const style = getComputedStyle(g);
        return [style.position, style.backgroundColor, style.borderStyle, style.boxShadow, style.contain, style.contentVisibility].join(" ");
      }));
      return { steps, shown, missed, groups: [...looks] };`);
    for (const [name, step] of Object.entries(result.steps)) {
      assert.equal(step.same, true, `${name}: kept equals fresh`);
      assert.equal(step.misplaced, 0, `${name}: topics laid out elsewhere than in a fresh drawing`);
      assert.equal(step.faults, 0, `${name}: groups`);
      assert.ok(step.groups >= 4, `${name}: ${step.groups} groups`);
    }
    // Inserting topics above others moves whole groups.
    assert.ok(result.steps.inserted.moved > 0, "no group moved as a whole");
    assert.ok(result.shown > 20, `topics shown: ${result.shown}`);
    assert.deepEqual(result.missed, []);
    assert.deepEqual(result.groups, ["absolute rgba(0, 0, 0, 0) none none strict auto"]);
  } finally {
    await app.quit();
  }
});

// The world's far extent (an outline far beyond any view, for Chromium's painting) must stay
// invisible in this engine too: no scroll space, nothing it draws, no press it takes.
test("the world's far extent adds no scroll space and takes no press", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    await app.waitForStartup(display);
    const read = `
      const s = document.getElementById("canvasScroller");
      const r = s.getBoundingClientRect();
      let hits = 0;
      for (let x = r.left + 5; x < r.right; x += 37) {
        for (let y = r.top + 5; y < r.bottom; y += 29) if (document.elementFromPoint(x, y)?.closest(".world-extent")) hits += 1;
      }
      const extent = document.querySelector("#world > .world-extent");
      return { size: [s.scrollWidth, s.scrollHeight], hits, outline: extent ? getComputedStyle(extent).outlineColor : null };`;
    for (const zoom of ["75", "150"]) {
      await zoomTo(app, zoom);
      const shown = await app.exec(read);
      assert.equal(shown.hits, 0, `${zoom} %: a point of the canvas hits the extent`);
      assert.equal(shown.outline, "rgba(0, 0, 0, 0)");
      await app.exec(`document.querySelector("#world > .world-extent").style.display = "none"`);
      const without = await app.exec(read);
      assert.deepEqual(shown.size, without.size, `${zoom} %: the scroll space`);
      await app.exec(`document.querySelector("#world > .world-extent").style.display = ""`);
    }
  } finally {
    await app.quit();
  }
});

// Where a topic paints outside its group's box (the box clips it): every topic and every part
// of it, with room for the topic's own outline and shadows (32 px), after each kind of change.
const PAINT_FAULTS = `(() => {
  const faults = [];
  let boxed = 0;
  for (const group of document.querySelectorAll("#nodes > .topic-group")) {
    if (!group.classList.contains("boxed")) continue;
    boxed += 1;
    const box = group.getBoundingClientRect();
    const scale = box.width / group.offsetWidth || 1;
    for (const topic of group.children) {
      for (const el of [topic, ...topic.querySelectorAll("*")]) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        const reach = el === topic ? 32 * scale : 0;
        if (r.left - reach < box.left || r.top - reach < box.top || r.right + reach > box.right || r.bottom + reach > box.bottom) {
          faults.push(topic.dataset.id + " " + el.className);
        }
      }
    }
  }
  return { faults, boxed, groups: document.querySelectorAll("#nodes > .topic-group").length };
})()`;

test("every topic paints inside its group's box, through edits, typing, a width drag and a collapse", { skip }, async () => {
  const app = await launchApp({ display });
  const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
  const check = async (name, { boxedAll = true } = {}) => {
    const view = await app.exec(`return ${PAINT_FAULTS};`);
    assert.deepEqual(view.faults, [], `${name}: painted outside the box`);
    if (boxedAll) assert.equal(view.boxed, view.groups, `${name}: groups without a box`);
    return view;
  };
  // The centre of an element, scrolled into the middle of the view first.
  const centerOf = (selector) =>
    app.exec(`document.querySelector(arguments[0]).scrollIntoView({ block: "center", inline: "center" });
      const b = document.querySelector(arguments[0]).getBoundingClientRect();
      return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`, selector);
  const press = async ([x, y], moves = [], release = true) => {
    const steps = [{ type: "pointerMove", x, y, duration: 0 }, { type: "pointerDown", button: 0 }];
    for (const [mx, my] of moves) steps.push({ type: "pointerMove", x: mx, y: my, duration: 50 });
    if (release) steps.push({ type: "pointerUp", button: 0 });
    return app.pointer(steps);
  };
  try {
    await app.waitForStartup(display);
    await check("first drawing");
    await app.execAsync(`
      const { state, render } = await import(new URL("editor/state.js", location.href).href);
      const nodes = state.data.nodes;
      for (let i = 0; i < 400; i += 1) {
        const id = "a" + i;
        nodes[id] = { ...nodes.branch1, id, parentId: "branch1", label: "主题 " + id, side: undefined, children: [], collapsed: false };
        nodes.branch1.children.push(id);
      }
      render();
      ${frames}`);
    const added = await check("400 topics added");
    assert.ok(added.groups >= 3, `${added.groups} groups`);

    // Select a topic with a click, then type a long text into it: the topic grows as it is typed.
    await press(await centerOf("#mind-node-branch2"));
    await app.execAsync(frames);
    await check("a topic selected");
    await app.keys("一段很长很长的文字会让这个主题变宽然后换行再换行".repeat(3));
    await app.execAsync(frames);
    assert.equal(await app.exec(`return document.querySelectorAll(".inline-editor").length;`), 1);
    await check("typing a long text");
    await app.keys("\uE007");
    await app.execAsync(frames);
    await check("the typed text saved");

    // Drag the width handle by 200 px towards the middle of the window, looked at before and
    // after the release.
    const handle = await centerOf("#mind-node-branch2 .node-resize-handle");
    const step = handle[0] < display.width / 2 ? 100 : -100;
    await press(handle, [[handle[0] + step, handle[1]], [handle[0] + 2 * step, handle[1]]], false);
    await app.execAsync(frames);
    await check("dragging the width handle");
    await app.pointer([{ type: "pointerUp", button: 0 }]);
    await app.execAsync(frames);
    await check("the width dragged");

    // Collapse and expand the grown branch through its toggle.
    await press(await centerOf("#mind-node-branch1"));
    await app.execAsync(frames);
    await press(await centerOf("#mind-node-branch1 > .collapse-dot"));
    await app.execAsync(frames);
    await check("collapsed");
    await press(await centerOf("#mind-node-branch1 > .collapse-dot"));
    await app.execAsync(frames);
    await check("expanded");

    // A small map draws with transitions: looked at in the frame of the change and after.
    const moving = await app.execAsync(`
      const { state, render } = await import(new URL("editor/state.js", location.href).href);
      state.data.layout = "org";
      render();
      const first = ${PAINT_FAULTS};
      await new Promise((r) => requestAnimationFrame(r));
      const next = ${PAINT_FAULTS};
      await new Promise((r) => setTimeout(r, 80));
      const mid = ${PAINT_FAULTS};
      return [...first.faults, ...next.faults, ...mid.faults];`);
    assert.deepEqual(moving, [], "a layout change on a small map");
    await app.execAsync(`await new Promise((r) => setTimeout(r, 300)); ${frames}`);
    await check("after the transitions");

    // A topic in a group out of view (skipped by the engine) still reads as shown and with
    // its size, takes the active descendant, and a topic inserted there is measured right.
    const skipped = await app.execAsync(`
      const { state, render, renderSelection } = await import(new URL("editor/state.js", location.href).href);
      const view = document.getElementById("canvas").getBoundingClientRect();
      const outside = [...document.querySelectorAll("#nodes > .topic-group.boxed")].find((g) => {
        const r = g.getBoundingClientRect();
        return r.bottom < view.top || r.top > view.bottom || r.right < view.left || r.left > view.right;
      });
      if (!outside) return null;
      const topic = outside.firstElementChild;
      const id = topic.dataset.id;
      const result = { visible: topic.checkVisibility(), height: topic.offsetHeight, measured: state.measuredNodeHeights.get(id) };
      state.selectedId = id;
      state.selectedIds = new Set([id]);
      renderSelection();
      ${frames}
      result.active = document.getElementById("nodes").getAttribute("aria-activedescendant") === topic.id;
      result.selectedDrawn = topic.classList.contains("selected");
      const nodes = state.data.nodes;
      nodes.fresh1 = { ...nodes[id], id: "fresh1", parentId: id, label: "新主题\\n第二行\\n第三行", children: [], collapsed: false };
      nodes[id].children = [...(nodes[id].children || []), "fresh1"];
      nodes[id].collapsed = false;
      render();
      ${frames}
      const el = document.getElementById("mind-node-fresh1");
      result.fresh = [state.measuredNodeHeights.get("fresh1"), el.offsetHeight];
      return result;`);
    assert.ok(skipped, "no group out of view");
    assert.equal(skipped.visible, true, "a topic in a skipped group reads as hidden");
    assert.equal(skipped.height, skipped.measured);
    assert.ok(skipped.height > 0);
    assert.deepEqual([skipped.active, skipped.selectedDrawn], [true, true]);
    assert.ok(skipped.fresh[0] > 40, `inserted topic measured ${skipped.fresh[0]}`);
    assert.equal(skipped.fresh[0], skipped.fresh[1]);
    await check("a topic inserted out of view");
  } finally {
    await app.quit();
  }
});

// The topics fully in the canvas's view that the screenshot shows blank (no pixel of their
// box differs from the canvas's own colour), with the number looked at.
async function blankTopics(app) {
  const seen = await app.exec(`const view = document.getElementById("canvasScroller").getBoundingClientRect();
    const bg = getComputedStyle(document.getElementById("canvasScroller")).backgroundColor;
    return { bg, topics: [...document.querySelectorAll("#nodes .mind-node")].map((el) => [el.dataset.id, el.getBoundingClientRect()])
      .filter(([, r]) => r.left >= view.left && r.right <= view.right && r.top >= view.top && r.bottom <= view.bottom)
      .map(([id, r]) => [id, Math.ceil(r.left), Math.ceil(r.top), Math.floor(r.right), Math.floor(r.bottom)]) };`);
  const png = decodePng(await app.screenshot());
  const at = (x, y) => [...png.pixels.subarray((y * png.width + x) * png.channels, (y * png.width + x) * png.channels + 3)];
  const [br, bgc, bb] = seen.bg.match(/\d+/g).map(Number);
  const blank = seen.topics.filter(([, left, top, right, bottom]) => {
    for (let y = top; y < bottom; y += 1) {
      for (let x = left; x < right; x += 1) {
        const [r, g, b] = at(x, y);
        if (Math.abs(r - br) + Math.abs(g - bgc) + Math.abs(b - bb) > 60) return false;
      }
    }
    return true;
  });
  return { looked: seen.topics.length, blank: blank.map(([id]) => id) };
}

test("topics in groups out of view: arrow keys and search reach them, and a search step, a pan or a zoom paints them at once", { skip }, async () => {
  const app = await launchApp({ display });
  const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
  // Where the selected topic is against the canvas's view, and whether its group is boxed.
  const selected = () => app.exec(`const el = document.querySelector("#nodes .mind-node.selected");
    const view = document.getElementById("canvasScroller").getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return { id: el.dataset.id, inView: r.left >= view.left && r.right <= view.right && r.top >= view.top && r.bottom <= view.bottom,
      boxed: el.parentNode.classList.contains("boxed"), visible: el.checkVisibility(),
      active: document.getElementById("nodes").getAttribute("aria-activedescendant") === el.id };`);
  const groupOf = (id) => app.exec(`const g = document.getElementById("mind-node-" + arguments[0]).parentNode;
    const view = document.getElementById("canvasScroller").getBoundingClientRect();
    const r = g.getBoundingClientRect();
    return { boxed: g.classList.contains("boxed"), out: r.bottom < view.top || r.top > view.bottom };`, id);
  try {
    await app.waitForStartup(display);
    await app.execAsync(`
      const { state, render } = await import(new URL("editor/state.js", location.href).href);
      const nodes = state.data.nodes;
      for (let i = 0; i < 400; i += 1) {
        const id = "a" + i;
        nodes[id] = { ...nodes.branch1, id, parentId: "branch1", label: "主题 " + id, side: undefined, children: [], collapsed: false };
        nodes.branch1.children.push(id);
      }
      render();
      ${frames}`);
    await app.exec(`document.getElementById("mind-node-a100").scrollIntoView({ block: "center" });`);
    await app.execAsync(frames);
    const b = await app.exec(`const b = document.querySelector("#mind-node-a100 .node-text").getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`);
    await app.pointer([{ type: "pointerMove", x: b[0], y: b[1], duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
    await app.waitFor(`return document.querySelector("#nodes .mind-node.selected")?.dataset.id === "a100"`);
    const far = await groupOf("a140");
    assert.deepEqual(far, { boxed: true, out: true }, "a140's group is out of view at first");
    // Forty steps down, one key at a time as typed.
    await app.keys("\uE015".repeat(40));
    await app.waitFor(`return document.querySelector("#nodes .mind-node.selected")?.dataset.id === "a140"`);
    await app.execAsync(`await new Promise((r) => setTimeout(r, 300)); ${frames}`);
    // The arrow keys leave the view where it is: the selection is drawn and announced in the
    // skipped group, and a pan there shows it at once.
    assert.deepEqual(await selected(), { id: "a140", inView: false, boxed: true, visible: true, active: true }, "arrow keys");
    await app.exec(`document.getElementById("mind-node-a140").scrollIntoView({ block: "center" });`);
    assert.equal((await selected()).inView, true);
    const afterKeys = await blankTopics(app);
    assert.ok(afterKeys.looked > 5, `topics in view: ${afterKeys.looked}`);
    assert.deepEqual(afterKeys.blank, [], "blank topics right after the pan to the selection");

    // A search hit in a group out of view.
    assert.deepEqual(await groupOf("a350"), { boxed: true, out: true }, "a350's group is out of view");
    await app.click("#searchBtn");
    await app.waitFor(`return document.activeElement && document.activeElement.id === "projectSearchInput"`);
    await app.keys("a350");
    await app.waitFor(`return document.querySelectorAll(".project-search-result").length === 1`);
    await app.click("#project-search-result-0");
    await app.waitFor(`return document.querySelector("#nodes .mind-node.selected")?.dataset.id === "a350"`);
    await app.execAsync(`await new Promise((r) => setTimeout(r, 300)); ${frames}`);
    assert.deepEqual(await selected(), { id: "a350", inView: true, boxed: true, visible: true, active: true }, "search");
    assert.deepEqual((await blankTopics(app)).blank, [], "blank topics after the search step");
    await app.click("#closeSearchBtn");

    // A pan onto groups not shown before, and a zoom out: the screenshot right after shows them.
    assert.deepEqual(await groupOf("a200"), { boxed: true, out: true }, "a200's group is out of view");
    await app.exec(`document.getElementById("mind-node-a200").scrollIntoView({ block: "center" });`);
    const afterPan = await blankTopics(app);
    assert.ok(afterPan.looked > 5, `topics in view after the pan: ${afterPan.looked}`);
    assert.deepEqual(afterPan.blank, [], "blank topics right after the pan");
    await app.click("#zoomOutBtn");
    await app.click("#zoomOutBtn");
    const afterZoom = await blankTopics(app);
    assert.ok(afterZoom.looked > afterPan.looked, `topics in view after the zoom: ${afterZoom.looked}`);
    assert.deepEqual(afterZoom.blank, [], "blank topics right after the zoom");

    // The groups' boxes reach beyond the topics, at high zooms farther than the scroll
    // margin around the diagram, but the scroll space stays what the diagram gives.
    const scrollSize = `const s = document.getElementById("canvasScroller"); return [s.scrollWidth, s.scrollHeight];`;
    for (const zoom of ["50", "100", "150", "200"]) {
      await zoomTo(app, zoom);
      const shown = await app.exec(scrollSize);
      await app.exec(`document.getElementById("nodes").style.display = "none"`);
      const without = await app.exec(scrollSize);
      await app.exec(`document.getElementById("nodes").style.display = ""`);
      assert.deepEqual(shown, without, `${zoom} %: the scroll space with and without the topic layer`);
    }
  } finally {
    await app.quit();
  }
});

test("a marquee over topics in several groups selects and marks the topics whose boxes it touches, growing and shrinking", { skip }, async () => {
  const app = await launchApp({ display });
  const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
  // What the marquee from `a` to `b` must give: the topics whose drawn boxes it touches,
  // each marked exactly when selected.
  const expected = (a, b) => app.execAsync(`
    const [a, b] = [${JSON.stringify(a)}, ${JSON.stringify(b)}];
    const { state } = await import(new URL("editor/state.js", location.href).href);
    const [minX, maxX, minY, maxY] = [Math.min(a[0], b[0]), Math.max(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[1], b[1])];
    const els = [...document.querySelectorAll("#nodes .mind-node")];
    const touched = els.filter((el) => {
      const r = el.getBoundingClientRect();
      return r.right >= minX && r.left <= maxX && r.bottom >= minY && r.top <= maxY;
    }).map((el) => el.dataset.id).sort();
    const marked = els.filter((el) => el.classList.contains("selected") && el.getAttribute("aria-selected") === "true").map((el) => el.dataset.id).sort();
    return { touched, marked, selected: [...state.selectedIds].sort() };`);
  try {
    await app.waitForStartup(display);
    await app.execAsync(`
      const { state, render } = await import(new URL("editor/state.js", location.href).href);
      const nodes = state.data.nodes;
      for (const parent of ["branch1", "branch3"]) {
        for (let i = 0; i < 300; i += 1) {
          const id = parent + "-" + i;
          nodes[id] = { ...nodes[parent], id, parentId: parent, label: "主题 " + id, side: undefined, children: [], collapsed: false };
          nodes[parent].children.push(id);
        }
      }
      render();
      ${frames}`);
    const [view, blank] = await app.exec(`const v = document.getElementById("canvasScroller").getBoundingClientRect();
      const x = Math.round(v.left + 12), y = Math.round(v.top + 12);
      return [[v.left, v.top, v.width, v.height], !document.elementFromPoint(x, y).closest(".mind-node, .mind-summary")];`);
    assert.ok(blank, "the marquee starts on blank canvas");
    const from = [Math.round(view[0] + 12), Math.round(view[1] + 12)];
    const big = [Math.round(view[0] + view[2] * 0.85), Math.round(view[1] + view[3] * 0.85)];
    const small = [Math.round(view[0] + view[2] * 0.5), Math.round(view[1] + view[3] * 0.4)];
    const steps = (to, at) => Array.from({ length: 5 }, (_, i) => ({ type: "pointerMove", x: Math.round(at[0] + ((to[0] - at[0]) * (i + 1)) / 5), y: Math.round(at[1] + ((to[1] - at[1]) * (i + 1)) / 5), duration: 30 }));
    // The actions go in parts, the button held between them, so the selection is read mid-way.
    await app.pointer([{ type: "pointerMove", x: from[0], y: from[1], duration: 0 }, { type: "pointerDown", button: 0 }, ...steps(big, from)]);
    await app.execAsync(frames);
    let seen = await expected(from, big);
    assert.ok(seen.touched.length > 20, `${seen.touched.length} topics under the grown marquee`);
    assert.deepEqual([seen.selected, seen.marked], [seen.touched, seen.touched], "grown");
    await app.pointer([...steps(small, big)]);
    await app.execAsync(frames);
    seen = await expected(from, small);
    assert.ok(seen.touched.length > 3, `${seen.touched.length} topics under the shrunk marquee`);
    assert.deepEqual([seen.selected, seen.marked], [seen.touched, seen.touched], "shrunk");
    await app.pointer([{ type: "pointerUp", button: 0 }]);
    await app.execAsync(frames);
    seen = await expected(from, small);
    assert.deepEqual([seen.selected, seen.marked], [seen.touched, seen.touched], "let go");
  } finally {
    await app.quit();
  }
});

// The scroll range, as the page shows it: the scroller's range on each axis, the scroll
// space's own size beside the view, and how far the drawn topics and summaries stand from
// each edge of the view (left, top, right, bottom), in screen px.
const SCROLL_RANGE = `
  const s = document.getElementById("canvasScroller");
  const view = s.getBoundingClientRect();
  const space = document.getElementById("canvasScrollSpace");
  let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const el of document.querySelectorAll("#nodes .mind-node, #nodes .mind-summary")) {
    const r = el.getBoundingClientRect();
    left = Math.min(left, r.left);
    top = Math.min(top, r.top);
    right = Math.max(right, r.right);
    bottom = Math.max(bottom, r.bottom);
  }
  return {
    range: [s.scrollWidth - s.clientWidth, s.scrollHeight - s.clientHeight],
    space: [space.offsetWidth - s.clientWidth, space.offsetHeight - s.clientHeight],
    scroll: [s.scrollLeft, s.scrollTop],
    view: [s.clientWidth, s.clientHeight],
    gaps: [left - view.left, top - view.top, view.left + s.clientWidth - right, view.top + s.clientHeight - bottom],
    diagram: [right - left, bottom - top],
  };`;

async function zoomTo(app, percent) {
  await app.click("#zoomResetBtn");
  await app.click(`#zoomMenu [data-zoom='${percent}']`);
  await app.waitFor(`return document.getElementById("zoomResetBtn").textContent === "${percent}%"`);
}

test("group boxes add no scroll space: a small map panned to each edge does not scroll, a large one scrolls 72 px past its ends", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    await app.waitForStartup(display);
    // The starter map at each zoom, its topics brought 15 px from the right and bottom
    // edges, then from the left and top ones: it fits, so neither axis scrolls.
    for (const zoom of ["35", "100", "150", "200"]) {
      await zoomTo(app, zoom);
      for (const [toRight, toBottom] of [[true, true], [false, false], [true, false], [false, true]]) {
        // Once more when the first pan took scroll bars away (a zoom may leave the view
        // outside the map, and the range that keeps it reachable).
        for (let pans = 0; pans < 2; pans += 1) {
          const at = await app.exec(SCROLL_RANGE);
          const dx = Math.round(toRight ? at.gaps[2] - 15 : 15 - at.gaps[0]);
          const dy = Math.round(toBottom ? at.gaps[3] - 15 : 15 - at.gaps[1]);
          if (Math.abs(dx) < 2 && Math.abs(dy) < 2) break;
          await altDrag(app, dx, dy);
        }
        const shown = await app.exec(SCROLL_RANGE);
        const where = `${zoom} %, ${toRight ? "right" : "left"} and ${toBottom ? "bottom" : "top"} edges (gaps ${shown.gaps.map(Math.round)})`;
        assert.deepEqual([shown.range, shown.space, shown.scroll], [[0, 0], [0, 0], [0, 0]], `${where}: scroll range`);
        assert.ok(Math.abs(shown.gaps[toRight ? 2 : 0] - 15) <= 6 && Math.abs(shown.gaps[toBottom ? 3 : 1] - 15) <= 6, `${where}: panned there`);
        assert.ok(shown.gaps.every((gap) => gap >= 9), `${where}: the map stands inside the view`);
      }
    }

    // 1,001 topics: 10 main branches of 99 topics, and a summary moved far beyond them to
    // the right and below. An axis that overflows scrolls to 72 px past the diagram's ends
    // (the summary's on the right and at the bottom), whatever the zoom; one that fits
    // does not scroll.
    await app.execAsync(`
      const { state, render } = await import(new URL("editor/state.js", location.href).href);
      const rootId = state.data.rootId;
      const model = state.data.nodes.branch1;
      const nodes = { [rootId]: { ...state.data.nodes[rootId], children: [] } };
      state.data.nodes = nodes;
      state.data.summaries = [];
      for (let b = 0; b < 10; b += 1) {
        const branch = "b" + b;
        nodes[branch] = { ...model, id: branch, parentId: rootId, label: "分支 " + b, side: b % 2 ? "left" : "right", children: [], collapsed: false };
        nodes[rootId].children.push(branch);
        for (let i = 0; i < 99; i += 1) {
          const id = branch + "-" + i;
          nodes[id] = { ...nodes[branch], id, parentId: branch, label: "主题 " + id, side: undefined, children: [] };
          nodes[branch].children.push(id);
        }
      }
      state.data.summaries = [{ id: "far", label: "远处的概要", color: "#5f6670", parentSummaryId: null, offsetX: 1600, offsetY: 900, nodeIds: ["b8-98"] }];
      state.selectedId = rootId;
      state.selectedIds = new Set([rootId]);
      render();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    assert.deepEqual(await app.exec(`return [document.querySelectorAll("#nodes .mind-node").length, document.querySelectorAll("#nodes .mind-summary").length]`), [1001, 1]);
    await app.click("#fitBtn");
    assert.deepEqual(await app.exec(`const far = document.querySelector("#nodes .mind-summary").getBoundingClientRect();
      const topics = [...document.querySelectorAll("#nodes .mind-node")].map((el) => el.getBoundingClientRect());
      return [far.right > Math.max(...topics.map((r) => r.right)), far.bottom > Math.max(...topics.map((r) => r.bottom))];`), [true, true], "the summary stands beyond every topic");
    const ends = [];
    for (const zoom of ["35", "100", "150", "200"]) {
      await zoomTo(app, zoom);
      const shown = {};
      for (const end of ["start", "end"]) {
        await app.execAsync(`const s = document.getElementById("canvasScroller");
          s.scrollLeft = ${end === "end" ? "s.scrollWidth" : 0};
          s.scrollTop = ${end === "end" ? "s.scrollHeight" : 0};
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
        shown[end] = await app.exec(SCROLL_RANGE);
      }
      for (const axis of [0, 1]) {
        const name = `${zoom} %, ${axis ? "vertical" : "horizontal"}`;
        const { diagram, view, range } = shown.end;
        if (diagram[axis] + 144 <= view[axis]) {
          assert.equal(range[axis], 0, `${name}: a diagram that fits does not scroll`);
          continue;
        }
        ends.push(name);
        assert.equal(range[axis], shown.end.space[axis], `${name}: the range is the scroll space's`);
        const past = [shown.start.gaps[axis], shown.end.gaps[axis + 2]];
        assert.ok(past.every((gap) => Math.abs(gap - 72) <= 1.5), `${name}: scrolls ${past.map((gap) => gap.toFixed(1))} px past the diagram's ends`);
      }
    }
    assert.ok(ends.includes("200 %, horizontal") && ends.includes("35 %, vertical"), `axes that scroll: ${ends}`);
  } finally {
    await app.quit();
  }
});

// A scroll bar that a drawing brings takes its room from the other axis. Each road below
// draws a state whose one axis overflows; its range must be what the same document gives
// opened afresh in this window (the same state, the same size): an axis that fits has no
// range and no bar, and the drawing does not move.
const FRAMES = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
const LOAD_STATE = `const { state, render, commit, applyImportedProject, projectPayload } = await import(new URL("editor/state.js", location.href).href);`;

// Four main branches; "b1" holds 30 children and starts collapsed.
function smallMap() {
  const nodes = { r: { id: "r", parentId: null, label: "中心主题", children: [] } };
  const add = (id, parentId, label, fields = {}) => {
    nodes[id] = { id, parentId, label, children: [], ...fields };
    nodes[parentId].children.push(id);
  };
  for (let b = 1; b <= 4; b += 1) add(`b${b}`, "r", `分支主题 ${b}`, { side: b % 2 ? "right" : "left", collapsed: b === 1 });
  for (let i = 0; i < 30; i += 1) add(`b1-${i}`, "b1", `子主题 ${i}`);
  return { version: 1, title: "视图", rootId: "r", nodes };
}

// 1,000 topics in ten main branches: narrower than the window at 100 %, far taller.
function tallMap() {
  const nodes = { r: { id: "r", parentId: null, label: "中心主题", children: [] } };
  for (let b = 0; b < 10; b += 1) {
    nodes[`t${b}`] = { id: `t${b}`, parentId: "r", label: `分支 ${b}`, side: b % 2 ? "left" : "right", children: [] };
    nodes.r.children.push(`t${b}`);
    for (let i = 0; i < 99; i += 1) {
      nodes[`t${b}-${i}`] = { id: `t${b}-${i}`, parentId: `t${b}`, label: `主题 ${b}-${i}`, children: [] };
      nodes[`t${b}`].children.push(`t${b}-${i}`);
    }
  }
  return { version: 1, title: "高", rootId: "r", nodes };
}

// The range as it stands, then the same document opened afresh in the window at the view it
// has: what differs goes to `faults`. Answers what was shown.
async function rangeAgainstFresh(app, name, faults) {
  await app.execAsync(FRAMES);
  const shown = await app.exec(SCROLL_RANGE);
  const fresh = await app.execAsync(`${LOAD_STATE}
    applyImportedProject(JSON.parse(JSON.stringify(projectPayload())), "视图.kmind");
    ${FRAMES}
    ${SCROLL_RANGE}`);
  if (JSON.stringify(shown.range) !== JSON.stringify(fresh.range)) faults.push(`${name}: range ${shown.range}, fresh ${fresh.range}`);
  for (const axis of [0, 1]) {
    if (shown.diagram[axis] + 144 <= shown.view[axis] && shown.range[axis] !== 0) faults.push(`${name}: the ${axis ? "vertical" : "horizontal"} axis fits and scrolls ${shown.range[axis]} px`);
  }
  return shown;
}

test("a scroll bar that appears gives the other axis no range: Space on a collapsed branch, undoing a collapse, adding by commit, a canvas switch; the wheel on an axis that fits moves nothing", { skip }, async () => {
  const app = await launchApp({ display });
  const rootAt = () => app.exec(`const r = document.getElementById("mind-node-r").getBoundingClientRect(); return [r.left, r.top];`);
  const view = () => app.execAsync(`${LOAD_STATE} return { transform: { ...state.transform }, revision: state.documentRevision };`);
  const faults = [];
  try {
    await app.waitForStartup(display);
    const origin = await app.windowState();
    await app.execAsync(`${LOAD_STATE}
      applyImportedProject({ version: 2, activeCanvasId: "c1", canvases: [
        { id: "c1", name: "画布 1", map: ${JSON.stringify(smallMap())}, viewport: { x: 700, y: 450, scale: 1 } },
        { id: "c2", name: "画布 2", map: ${JSON.stringify(tallMap())}, viewport: { x: 640, y: 300, scale: 1 } },
      ] }, "视图.kmind");
      ${FRAMES}`);
    let shown = await app.exec(SCROLL_RANGE);
    assert.deepEqual(shown.range, [0, 0], "the collapsed map fits");

    // Space on the collapsed branch: its 30 children overflow the window's height.
    // Each press after a pause, so that two never make a double click (which edits).
    const selectTopic = async (id) => {
      const [x, y] = await app.exec(`const b = document.querySelector("#mind-node-${id} .node-text").getBoundingClientRect(); return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`);
      await app.pointer([{ type: "pause", duration: 700 }, { type: "pointerMove", x, y, duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
      await app.waitFor(`return document.activeElement?.id === "topicInputProxy" && document.querySelector("#nodes .mind-node.selected")?.dataset.id === "${id}"`);
    };
    await selectTopic("b1");
    const before = await rootAt();
    await app.keys(" ");
    await app.waitFor(`return document.querySelectorAll("#nodes .mind-node").length === 35`);
    await app.execAsync(FRAMES);
    assert.deepEqual(await rootAt(), before, "the drawing stays where it was");

    // The wheel with Shift over blank canvas scrolls sideways, where the map fits: once the
    // page has had both notches and drawn twice, nothing moved and nothing was marked.
    const at = await app.exec(`const v = document.getElementById("canvasScroller").getBoundingClientRect();
      for (let y = v.top + 40; y < v.bottom - 80; y += 23) {
        for (let x = v.left + 40; x < v.right - 40; x += 23) {
          const hit = document.elementFromPoint(x, y);
          if (hit && hit.closest("#canvas") && !hit.closest(".mind-node, .mind-summary, .canvas-footer")) return [Math.round(x), Math.round(y)];
        }
      }
      return null;`);
    await app.exec(`window.__wheels = 0; window.addEventListener("wheel", (e) => { if (e.shiftKey) window.__wheels += 1; }, true);`);
    const still = await view();
    await display.x11("xdotool", "mousemove", String(origin.x + at[0]), String(origin.y + at[1]));
    await display.x11("xdotool", "keydown", "shift", "click", "5", "click", "5", "keyup", "shift");
    await app.waitFor(`return window.__wheels >= 2`);
    await app.execAsync(FRAMES);
    const wheeled = await view();
    const moved = (await rootAt())[0] - before[0];
    if (wheeled.transform.x !== still.transform.x || moved !== 0) faults.push(`Shift and the wheel moved the view ${wheeled.transform.x - still.transform.x} px, the drawing ${moved} px sideways`);
    if (wheeled.revision !== still.revision) faults.push(`Shift and the wheel marked the document changed ${wheeled.revision - still.revision} times`);
    assert.ok((await rangeAgainstFresh(app, "Space on the collapsed branch", faults)).range[1] > 0, "the expanded branch scrolls vertically");

    // Collapsed again (it fits), then the collapse undone.
    await selectTopic("b1");
    await app.keys(" ");
    await app.waitFor(`return document.querySelectorAll("#nodes .mind-node").length === 5`);
    assert.deepEqual((await rangeAgainstFresh(app, "collapsed again", faults)).range, [0, 0]);
    await selectTopic("b1");
    await app.keys(" ");
    await app.waitFor(`return document.querySelectorAll("#nodes .mind-node").length === 35`);
    await selectTopic("b1");
    await app.keys(" ");
    await app.waitFor(`return document.querySelectorAll("#nodes .mind-node").length === 5`);
    await chord(app, "z");
    await app.waitFor(`return document.querySelectorAll("#nodes .mind-node").length === 35`);
    assert.ok((await rangeAgainstFresh(app, "the collapse undone", faults)).range[1] > 0);

    // Collapsed by a commit, then 40 topics added to another branch by one commit.
    await app.execAsync(`${LOAD_STATE} commit((map) => { map.nodes.b1.collapsed = true; });`);
    assert.deepEqual((await rangeAgainstFresh(app, "collapsed by a commit", faults)).range, [0, 0]);
    await app.execAsync(`${LOAD_STATE} commit((map) => {
      for (let i = 0; i < 40; i += 1) {
        map.nodes["b2-" + i] = { ...map.nodes.b2, id: "b2-" + i, parentId: "b2", label: "新主题 " + i, side: undefined, children: [], collapsed: false };
        map.nodes.b2.children.push("b2-" + i);
      }
    });`);
    assert.ok((await rangeAgainstFresh(app, "topics added by a commit", faults)).range[1] > 0);

    // Back to a map that fits, then the switch to the 1,000-topic canvas at 100 %.
    await app.execAsync(`${LOAD_STATE} commit((map) => { map.nodes.b2.collapsed = true; });`);
    assert.deepEqual((await rangeAgainstFresh(app, "collapsed by a commit", faults)).range, [0, 0]);
    await app.click(".canvas-tab[data-canvas-id='c2']");
    await app.waitFor(`return document.querySelectorAll("#nodes .mind-node").length === 1001`);
    const tall = (await rangeAgainstFresh(app, "the switch to the 1,000-topic canvas", faults)).range;
    assert.ok(tall[1] > 13000, `the tall map scrolls: ${tall}`);
    assert.equal(await app.exec(`return document.getElementById("zoomResetBtn").textContent`), "100%");
    assert.deepEqual(faults, []);
  } finally {
    await app.quit();
  }
});

// A summary label grows while it is edited; the scroll range grows with it, so that the whole
// label, and the margin past it, can be scrolled to. The label is moved below every topic.
test("a summary label being edited past the diagram's end can be scrolled to, with the margin past it", { skip }, async () => {
  const app = await launchApp({ display });
  const toEnd = `const s = document.getElementById("canvasScroller");
    s.scrollLeft = s.scrollWidth;
    s.scrollTop = s.scrollHeight;
    ${FRAMES}`;
  try {
    await app.waitForStartup(display);
    const map = smallMap();
    map.nodes.b1.collapsed = false;
    map.summaries = [{ id: "s", label: "概要", color: "#5f6670", parentSummaryId: null, offsetX: 0, offsetY: 120, nodeIds: ["b1-29"] }];
    await app.execAsync(`${LOAD_STATE}
      applyImportedProject({ version: 2, activeCanvasId: "c1", canvases: [{ id: "c1", name: "画布 1", map: ${JSON.stringify(map)}, viewport: { x: 700, y: 450, scale: 1 } }] }, "视图.kmind");
      ${FRAMES}
      ${toEnd}`);
    const label = `const r = document.querySelector("#nodes .mind-summary").getBoundingClientRect();
      const v = document.getElementById("canvasScroller").getBoundingClientRect();
      return { below: v.top + document.getElementById("canvasScroller").clientHeight - r.bottom, centre: [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)],
        editing: document.activeElement?.classList.contains("mind-summary-editor") ?? false };`;
    let shown = await app.exec(label);
    assert.ok(Math.abs(shown.below - 72) <= 1.5, `the label is the diagram's lowest end: ${shown.below} px above the view's bottom`);
    const click = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
    await app.pointer([{ type: "pointerMove", x: shown.centre[0], y: shown.centre[1], duration: 0 }, ...click, ...click]);
    await app.waitFor(`return document.activeElement?.classList.contains("mind-summary-editor")`);
    // Twelve lines, some 250 px more than the label had: half of it below the diagram's end.
    await app.keys(Array.from({ length: 12 }, (_, i) => `第 ${i + 1} 行`).join("\uE007"));
    await app.waitFor(`return document.activeElement?.value.split("\\n").length === 12`);
    await app.execAsync(toEnd);
    shown = await app.exec(label);
    assert.equal(shown.editing, true, "still editing");
    assert.ok(Math.abs(shown.below - 72) <= 1.5, `at the scroll range's end the label's bottom stands ${shown.below} px above the view's bottom`);
  } finally {
    await app.quit();
  }
});
