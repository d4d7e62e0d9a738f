// The in-page half of the search and outline benchmark, sent to the page as source text
// (Chromium through Playwright, WebKitGTK through WebKitWebDriver): self-contained, it
// loads the page's own modules by URL.
//   search: one keystroke's search as the panel runs it (the per-canvas index; the hit
//   cap applies) over 100 canvases of 10,000 topics: no hit, one hit, one hit per canvas,
//   capped, and the keystroke after an edit of the active canvas (its index is rebuilt);
//   also the first keystroke before any canvas is indexed and one canvas's indexing (the
//   panel indexes one canvas per task after it opens).
//   outline: the first build of a 10,000-topic outline shown on the page, against the
//   floor's first build (10,000 plain positioned text elements), both up to the second
//   animation frame (and the outline's script part alone); the update after renaming
//   a shown topic, with the rows it replaced; selecting a far topic (its row is scrolled
//   into view); and, once, the first build with every row built.

export async function runSideViewsBench({ canvases = 100, topics = 10000, runs = 5, outlineRuns = 3 } = {}) {
  const base = new URL(".", location.href);
  const load = (path) => import(new URL(path, base).href);
  const { createSearchIndex } = await load("search/search-index.js");
  const { setupOutline } = await load("outline/outline-view.js");

  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 200));
  const now = () => performance.now();
  const figures = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return { median: sorted[Math.floor(sorted.length / 2)], min: sorted[0], max: sorted[sorted.length - 1], runs: sorted.length };
  };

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

  // Search. The first canvas plays the active one: an edit gives it a new version.
  const list = Array.from({ length: canvases }, (_, i) => ({ id: `c${i}`, name: `画布 ${i + 1}`, map: generatedMap(topics, i) }));
  let activeVersion = 0;
  const index = createSearchIndex({ versionOf: (map) => (map === list[0].map ? activeVersion : 0) });
  let t = now();
  index.projectSearchMatches(list, "zz");
  const coldSearch = now() - t;
  const prepares = [];
  for (let r = 0; r < runs; r += 1) {
    activeVersion += 1;
    t = now();
    index.prepare(list[0].map);
    prepares.push(now() - t);
  }
  const search = {};
  const queries = [
    ["no hit", "不存在的词"],
    ["one hit", `中心主题 ${canvases - 1}`],
    ["one per canvas", "笔记 9797"],
    ["capped", "topic"],
    ["one letter", "t"],
  ];
  for (const [name, query] of queries) {
    const times = [];
    let hits = 0;
    for (let r = 0; r < runs; r += 1) {
      t = now();
      hits = index.projectSearchMatches(list, query).length;
      times.push(now() - t);
    }
    search[name] = { ...figures(times), hits };
  }
  const afterEdit = [];
  let editHits = 0;
  for (let r = 0; r < runs; r += 1) {
    list[0].map.nodes.t5.label = `改名 ${r} 笔记 9797`;
    activeVersion += 1;
    t = now();
    editHits = index.projectSearchMatches(list, "笔记 9797").length;
    afterEdit.push(now() - t);
  }
  search["after an edit"] = { ...figures(afterEdit), hits: editHits };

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
  async function outlineRun({ windowAbove, editsToo = true } = {}) {
    const panel = document.createElement("aside");
    panel.className = "outline-panel";
    panel.style.cssText = "flex:1;min-height:0";
    panel.innerHTML = '<div class="outline-tree" role="tree"></div>';
    host.append(panel);
    const tree = panel.firstElementChild;
    const map = generatedMap(topics, 0);
    const state = { data: map, selectedId: "root", selectedIds: new Set(["root"]) };
    const doc = { getElementById: (id) => (id === "outlineTree" ? tree : id === "outlinePanel" ? panel : null), createElement: (n) => document.createElement(n), createDocumentFragment: () => document.createDocumentFragment() };
    const outline = setupOutline({ state, doc, actions: {}, ...(windowAbove ? { windowAbove } : {}) });
    await settle();
    let start = now();
    outline.renderOutline();
    const firstScript = now() - start;
    await frames();
    const result = { first: now() - start, firstScript, built: tree.querySelectorAll(".outline-row").length };
    if (editsToo) {
      // Rename a shown topic and select it.
      const shownRows = tree.querySelectorAll(".outline-row");
      const id = shownRows[Math.min(10, shownRows.length - 1)].dataset.id;
      const before = new Set(tree.children);
      await settle();
      start = now();
      map.nodes[id].label = "改名";
      state.selectedId = id;
      state.selectedIds = new Set([id]);
      outline.renderOutline();
      result.editScript = now() - start;
      await frames();
      result.edit = now() - start;
      result.replaced = [...tree.querySelectorAll(".outline-row")].filter((el) => !before.has(el)).length;
      // Select a far topic: its row is scrolled into view.
      await settle();
      const far = `t${topics - 1}`;
      start = now();
      state.selectedId = far;
      state.selectedIds = new Set([far]);
      outline.renderOutline();
      await frames();
      result.far = now() - start;
      result.farShown = tree.querySelector(`.outline-row[data-id="${far}"]`) !== null;
    }
    panel.remove();
    return result;
  }

  const floors = [];
  const firsts = [];
  const edits = [];
  const fars = [];
  const scripts = [];
  const editScripts = [];
  let last = null;
  for (let r = 0; r < outlineRuns; r += 1) {
    floors.push(await floorFirst());
    last = await outlineRun();
    firsts.push(last.first);
    edits.push(last.edit);
    fars.push(last.far);
    scripts.push(last.firstScript);
    editScripts.push(last.editScript);
  }
  const full = await outlineRun({ windowAbove: Infinity, editsToo: false });
  host.remove();
  return {
    userAgent: navigator.userAgent,
    canvases,
    topics,
    coldSearch,
    prepare: figures(prepares),
    search,
    outline: {
      floor: figures(floors), first: figures(firsts), edit: figures(edits), far: figures(fars),
      firstScript: figures(scripts), editScript: figures(editScripts),
      replaced: last.replaced, built: last.built, farShown: last.farShown, fullFirst: full.first, fullBuilt: full.built,
    },
  };
}

export function formatSideViewsBench(label, r) {
  const ms = (v) => `${v.toFixed(1)} ms`;
  const range = (f) => `${ms(f.median)} (${f.min.toFixed(1)}–${f.max.toFixed(1)}, ${f.runs} runs)`;
  const lines = [`${label}`];
  lines.push(`  search, ${r.canvases} canvases x ${r.topics} topics, one keystroke, median (range)`);
  lines.push(`    first keystroke, nothing indexed yet: ${ms(r.coldSearch)}; indexing one canvas: ${range(r.prepare)}`);
  for (const [name, f] of Object.entries(r.search)) lines.push(`    ${name.padEnd(15)} ${range(f)}  ${f.hits} hits`);
  const o = r.outline;
  lines.push(`  outline, ${o.fullBuilt} rows (${o.built} built), median (range)`);
  lines.push(`    floor first build      ${range(o.floor)}`);
  lines.push(`    first build            ${range(o.first)} = ${(o.first.median / o.floor.median).toFixed(2)} x floor; script alone ${range(o.firstScript)}`);
  lines.push(`    rename a shown topic   ${range(o.edit)}, rows replaced ${o.replaced}; script alone ${range(o.editScript)}`);
  lines.push(`    select a far topic     ${range(o.far)}, its row built: ${o.farShown}`);
  lines.push(`    every row built, once  ${ms(o.fullFirst)} = ${(o.fullFirst / o.floor.median).toFixed(2)} x floor`);
  return lines;
}
