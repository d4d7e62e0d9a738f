// The canvas in the real program (WebKitGTK): the starter map drawn as laid out, the zoom
// control, a collapsed side showing its count, and a selection change drawn in place.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { appAvailable, startDisplay, launchApp } from "./driver.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const READ = `
  const canvas = document.getElementById("canvas").getBoundingClientRect();
  const nodes = [...document.querySelectorAll("#nodes > .mind-node")];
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
    // The window is revealed maximized; fit once it has its final size.
    for (let i = 0; i < 100; i += 1) {
      const size = await app.exec("return [window.innerWidth, window.innerHeight]").catch(() => null);
      if (size && size[0] === display.width && size[1] === display.height) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    // The start-up sequence centres the central topic once more after the reveal.
    await app.execAsync("await new Promise((r) => setTimeout(r, 200)); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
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

test("a selection change keeps the topic elements and equals a fresh drawing; a hidden canvas is seen without a read", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    await app.execAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    await app.exec("window.__before = [...document.querySelectorAll('#nodes > .mind-node')];");
    await app.click("#mind-node-branch1");
    await app.click("#mind-node-root");
    const result = await app.execAsync(`
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      await frames();
      const load = (path) => import(new URL(path, location.href).href);
      const { state, render } = await load("editor/state.js");
      const { createCanvasRenderer } = await load("canvas/renderer.js");
      const { createTextMeasurer } = await load("canvas/text-measure.js");
      const after = [...document.querySelectorAll("#nodes > .mind-node")];
      const kept = after.every((el, i) => el === window.__before[i]);
      // A fresh canvas over the same state, inside the same world.
      const world = document.querySelector(".world");
      const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
      const layer = document.createElement("div");
      layer.className = "nodes-layer";
      world.append(svg, layer);
      const fresh = { ...state, positions: new Map(), measuredNodeHeights: new Map() };
      createCanvasRenderer({ state: fresh, dom: { nodes: layer, connections: svg }, measure: createTextMeasurer().measure }).render();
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
