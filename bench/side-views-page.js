// The in-page half of the search and outline benchmark, sent to the page as source text
// (Chromium through Playwright, WebKitGTK through WebKitWebDriver): self-contained, it
// loads the page's own modules by URL.
//   search: one keystroke's search (the hit cap applies) over 100 canvases of 10,000 topics;
//   outline: the first build of a 10,000-topic outline shown on the page, against the
//   floor's first build (10,000 plain positioned text elements), and the update after
//   one edit, with the number of rows it replaced.

export async function runSideViewsBench({ canvases = 100, topics = 10000, runs = 5 } = {}) {
  const base = new URL(".", location.href);
  const load = (path) => import(new URL(path, base).href);
  const { projectSearchMatches, primeSearchTexts } = await load("search/matches.js");
  const { setupOutline } = await load("outline/outline-view.js");

  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 200));
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const now = () => performance.now();

  function generatedMap(count, salt) {
    const nodes = {};
    const add = (id, parentId, label) => {
      nodes[id] = { id, parentId, label, note: "", link: "", markers: [], collapsed: false, children: [] };
      if (parentId) nodes[parentId].children.push(id);
    };
    add("root", null, `中心主题 ${salt}`);
    const queue = ["root"];
    let made = 1;
    while (made < count) {
      const parentId = queue.shift();
      for (let i = 1; i <= 10 && made < count; i += 1) {
        const id = `t${made}`;
        add(id, parentId, `分支主题 ${salt}.${made} Topic`);
        if (made % 97 === 0) nodes[id].note = `笔记 ${made} Note`;
        if (parentId === "root") nodes[id].side = i % 2 ? "right" : "left";
        queue.push(id);
        made += 1;
      }
    }
    return { version: 1, title: "bench", layout: "balanced", summaries: [], rootId: "root", nodes };
  }

  // Search: queries a keystroke may leave in the field. The first search after the
  // document opened is timed apart (the panel prepares the texts after it opens).
  const list = Array.from({ length: canvases }, (_, i) => ({ id: `c${i}`, name: `画布 ${i + 1}`, map: generatedMap(topics, i) }));
  let t = now();
  projectSearchMatches(list, "zz");
  const coldSearch = now() - t;
  for (const canvas of list) primeSearchTexts(canvas.map);
  const search = {};
  for (const [name, query] of [["no hit", "不存在的词"], ["few hits", "笔记 9797"], ["capped", "topic"], ["one letter", "t"]]) {
    const times = [];
    let hits = 0;
    for (let r = 0; r < runs; r += 1) {
      t = now();
      hits = projectSearchMatches(list, query).length;
      times.push(now() - t);
    }
    search[name] = { ms: median(times), hits };
  }

  // The floor's first build, as in canvas-page.js.
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;inset:0;z-index:2147483000;background:#fff;display:flex;flex-direction:column";
  document.body.append(host);
  async function floorFirst() {
    const layer = document.createElement("div");
    layer.style.cssText = "position:relative;flex:1";
    host.append(layer);
    await settle();
    const start = now();
    const fragment = document.createDocumentFragment();
    for (let i = 0; i < topics; i += 1) {
      const el = document.createElement("div");
      el.style.cssText = `position:absolute;left:${(i % 100) * 60}px;top:${Math.floor(i / 100) * 30}px;font:14px sans-serif`;
      el.textContent = `主题 ${i}`;
      fragment.append(el);
    }
    layer.append(fragment);
    await frames();
    const ms = now() - start;
    layer.remove();
    return ms;
  }

  // The outline on the page's own panel markup, shown.
  async function outlineRun() {
    const panel = document.createElement("aside");
    panel.className = "outline-panel";
    panel.style.cssText = "flex:1;min-height:0";
    panel.innerHTML = '<div class="outline-tree" role="tree"></div>';
    host.append(panel);
    const tree = panel.firstElementChild;
    const map = generatedMap(topics, 0);
    const state = { data: map, selectedId: "root", selectedIds: new Set(["root"]) };
    const doc = { getElementById: (id) => (id === "outlineTree" ? tree : id === "outlinePanel" ? panel : null), createElement: (n) => document.createElement(n), createDocumentFragment: () => document.createDocumentFragment() };
    const outline = setupOutline({ state, doc, actions: {} });
    await settle();
    let start = now();
    outline.renderOutline();
    await frames();
    const first = now() - start;
    // One edit: rename a topic in the middle and select it.
    const id = `t${Math.floor(topics / 2)}`;
    const before = new Set(tree.children);
    await settle();
    start = now();
    map.nodes[id].label = "改名";
    state.selectedId = id;
    state.selectedIds = new Set([id]);
    outline.renderOutline();
    await frames();
    const edit = now() - start;
    let replaced = 0;
    for (const el of tree.children) if (!before.has(el)) replaced += 1;
    const rows = tree.children.length;
    panel.remove();
    return { first, edit, replaced, rows };
  }

  const floors = [];
  const firsts = [];
  const edits = [];
  let last = null;
  for (let r = 0; r < Math.min(runs, 3); r += 1) {
    floors.push(await floorFirst());
    last = await outlineRun();
    firsts.push(last.first);
    edits.push(last.edit);
  }
  host.remove();
  return {
    userAgent: navigator.userAgent,
    coldSearch,
    search,
    outline: { floor: median(floors), first: median(firsts), edit: median(edits), replaced: last.replaced, rows: last.rows },
  };
}

export function formatSideViewsBench(label, r) {
  const ms = (v) => `${v.toFixed(1)} ms`;
  const lines = [`${label}`];
  lines.push(`  search, 100 canvases x 10,000 topics (first search after opening: ${ms(r.coldSearch)})`);
  for (const [name, { ms: t, hits }] of Object.entries(r.search)) lines.push(`    ${name.padEnd(10)} ${ms(t)}  (${hits} hits)`);
  const o = r.outline;
  lines.push(`  outline, ${o.rows} rows: floor first build ${ms(o.floor)}, first build ${ms(o.first)} = ${(o.first / o.floor).toFixed(2)} x floor`);
  lines.push(`    after one edit ${ms(o.edit)}, rows replaced ${o.replaced} of ${o.rows}`);
  return lines;
}
