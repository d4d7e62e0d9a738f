// The in-page half of the panel benchmark, sent to the page as source text (so it stays
// self-contained): on the editor itself, a 10,000-topic map with 1,000 topics selected.
// Counts drawing passes (each pass stores a fresh `positions` table) and times, until the
// page has painted, a bold click in the style page and opening a property tab.
export async function runPanelBench({ count = 10000, selected = 1000, runs = 5 } = {}) {
  const load = (path) => import(new URL(path, location.href).href);
  const { state, applyImportedProject, render } = await load("editor/state.js");
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 200));
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

  const nodes = {};
  const add = (id, parentId, extra = {}) => {
    nodes[id] = { id, parentId, label: `主题 ${id}`, color: "graphite", children: [], ...extra };
    if (parentId) nodes[parentId].children.push(id);
  };
  add("root", null, { color: "red" });
  const queue = ["root"];
  for (let made = 1; made < count; ) {
    const parentId = queue.shift();
    for (let i = 0; i < 10 && made < count; i += 1, made += 1) {
      add(`t${made}`, parentId, parentId === "root" ? { side: i % 2 ? "right" : "left" } : {});
      queue.push(`t${made}`);
    }
  }
  applyImportedProject({ version: 1, title: "bench", rootId: "root", nodes, summaries: [] }, "bench.kmind");
  await frames();

  let passes = 0;
  let positions = state.positions;
  Object.defineProperty(state, "positions", {
    configurable: true,
    get: () => positions,
    set: (value) => {
      passes += 1;
      positions = value;
    },
  });
  const ids = Object.keys(state.data.nodes).slice(-selected);
  state.selectedIds = new Set(ids);
  state.selectedId = ids[ids.length - 1];
  render();
  await frames();

  const styleTab = document.querySelector('[data-panel-tab="style"]');
  const timed = async (step) => {
    await settle();
    passes = 0;
    const t0 = performance.now();
    step();
    await frames();
    return { ms: performance.now() - t0, passes };
  };
  const open = [];
  const bold = [];
  for (let r = 0; r < runs; r += 1) {
    if (!document.getElementById("propertyPanel").hidden) styleTab.click();
    open.push(await timed(() => styleTab.click()));
    bold.push(await timed(() => document.getElementById("boldBtn").click()));
  }
  const summary = (list) => ({ ms: Math.round(median(list.map((x) => x.ms))), passes: Math.max(...list.map((x) => x.passes)) });
  return { count, selected, open: summary(open), bold: summary(bold), history: state.history.length };
}
