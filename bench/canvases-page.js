// The in-page half of the canvas-switching benchmark, sent to the page as source text: it
// must stay self-contained. It drives the editor page itself (its state module, its tabs).

export async function runCanvasesBench({ topics = 10000, runs = 5, manyCanvases = 100, manyTopics = 100 } = {}) {
  const base = new URL(".", location.href);
  const load = (path) => import(new URL(path, base).href);
  const { applyImportedProject, state } = await load("editor/state.js");
  const { setupCanvasTabs } = await load("canvas/canvas-tabs.js");
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 300));
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const now = () => performance.now();

  // A tree of `count` topics, ten children per topic, labelled by canvas and number.
  function map(count, tag) {
    const nodes = { root: { id: "root", parentId: null, label: `${tag} 中心`, children: [] } };
    for (let i = 1; i < count; i += 1) {
      const parentId = i <= 10 ? "root" : `n${Math.floor((i - 1) / 10)}`;
      nodes[`n${i}`] = { id: `n${i}`, parentId, label: `${tag} 主题 ${i}`, children: [] };
      nodes[parentId].children.push(`n${i}`);
    }
    return { version: 1, title: "bench", rootId: "root", nodes };
  }
  const project = (count, size, tag = "画布") => ({
    version: 2,
    activeCanvasId: "c0",
    canvases: Array.from({ length: count }, (_, i) => ({ id: `c${i}`, name: `画布 ${i + 1}`, map: map(size, `${tag}${i + 1}`) })),
  });
  const tab = (i) => document.querySelectorAll("#canvasTabList .canvas-tab")[i];

  // First drawing: a one-canvas document of that size installed and drawn; labels differ
  // from run to run, so no drawn topic can be kept.
  const firstRuns = [];
  for (let r = 0; r < 3; r += 1) {
    const doc = project(1, topics, `first${r}`);
    await settle();
    const t = now();
    applyImportedProject(doc, "bench.kmind");
    await frames();
    firstRuns.push(now() - t);
  }

  // Switching between two canvases of that size: each switch draws the other canvas whole.
  applyImportedProject(project(2, topics), "bench.kmind");
  await frames();
  const switchRuns = [];
  for (let r = 0; r < runs * 2; r += 1) {
    await settle();
    const t = now();
    tab((r + 1) % 2).click();
    await frames();
    switchRuns.push(now() - t);
  }

  // Opening a document of many canvases.
  const openRuns = [];
  for (let r = 0; r < 3; r += 1) {
    const doc = project(manyCanvases, manyTopics);
    await settle();
    const t = now();
    applyImportedProject(doc, "bench.kmind");
    await frames();
    openRuns.push(now() - t);
  }

  // The strip alone with that many tabs, on a copy of the switcher outside the page's ids:
  // its first build and a rebuild after the active canvas changed, layout included.
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;left:0;bottom:0;width:1000px";
  host.innerHTML = `<div class="canvas-footer">${document.querySelector(".canvas-switcher").outerHTML}</div>
    ${document.getElementById("canvasContextMenu").outerHTML}${document.getElementById("deleteCanvasDialog").outerHTML}`;
  document.body.append(host);
  for (const element of host.querySelectorAll("[id]")) element.dataset.benchId = element.id;
  for (const element of host.querySelectorAll("[id]")) element.removeAttribute("id");
  const doc = {
    getElementById: (id) => host.querySelector(`[data-bench-id="${id}"]`),
    createElement: (name) => document.createElement(name),
  };
  const list = doc.getElementById("canvasTabList");
  list.innerHTML = "";
  const strip = setupCanvasTabs({ state, operations: {}, saveCanvasAs: async () => false, showToast: () => {}, doc, frame: () => {} });
  const buildRuns = [];
  const rebuildRuns = [];
  for (let r = 0; r < runs; r += 1) {
    list.replaceChildren();
    strip.renderCanvasTabs(); // warm the element cache off the clock, then drop it
    list.replaceChildren();
    await settle();
    let t = now();
    const fresh = setupCanvasTabs({ state, operations: {}, saveCanvasAs: async () => false, showToast: () => {}, doc, frame: () => {} });
    fresh.renderCanvasTabs();
    void list.scrollWidth;
    buildRuns.push(now() - t);
    state.activeCanvasId = state.canvases[(r * 7 + 1) % state.canvases.length].id;
    await settle();
    t = now();
    fresh.renderCanvasTabs();
    void list.scrollWidth;
    rebuildRuns.push(now() - t);
  }
  host.remove();
  return {
    userAgent: navigator.userAgent,
    topics,
    first: median(firstRuns),
    switchCanvas: median(switchRuns),
    manyCanvases,
    manyTopics,
    open: median(openRuns),
    stripBuild: median(buildRuns),
    stripRebuild: median(rebuildRuns),
  };
}

export function formatCanvasesBench(engine, r) {
  const ms = (v) => `${v.toFixed(1)} ms`;
  return [
    `${engine}`,
    `  first drawing, ${r.topics} topics          ${ms(r.first)}`,
    `  switch between two of ${r.topics} topics   ${ms(r.switchCanvas)}  = ${(r.switchCanvas / r.first).toFixed(2)} x first drawing`,
    `  open ${r.manyCanvases} canvases of ${r.manyTopics} topics      ${ms(r.open)}`,
    `  tab strip, ${r.manyCanvases} tabs: build ${ms(r.stripBuild)}, rebuild ${ms(r.stripRebuild)} (one frame: 16.7 ms)`,
  ];
}
