// The in-page half of the canvas benchmark. `runCanvasBench` is sent to the page as source
// text (by canvas.bench.js through Chromium, by canvas-app.bench.js through WebKitWebDriver)
// and must therefore stay self-contained: it loads the page's own modules by URL and builds
// its own canvas on top of the page, with the page's style sheet; its maps come from
// `fanOutMap`, which is sent with it.
import { fanOutMap } from "./fan-out-map.js";

export async function runCanvasBench({ sizes = [1000, 10000], runs = 5 } = {}) {
  const base = new URL(".", location.href);
  const load = (path) => import(new URL(path, base).href);
  const { createCanvasRenderer } = await load("canvas/renderer.js");
  const { createTextMeasurer } = await load("canvas/text-measure.js");
  const { createSummaryLayer } = await load("canvas/summaries.js");
  const { planIntentMove, moveTopicsToIntent } = await load("editor/topic-moves.js");
  const { createTopicDrag } = await load("canvas/topic-drag.js");

  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  // Each timed step starts as an input event would: in a task of its own, with the page
  // at rest (a step started from inside an animation frame would draw its deferred
  // connectors a frame later than a click does, and leftover transitions would count).
  const settle = (ms = 200) => new Promise((resolve) => setTimeout(resolve, ms));
  // Chromium hit-tests the middle of the viewport in the first frame that comes a second or
  // more after its last such test (its overlay pop-up detector, traced as
  // "OverlayInterstitialAdDetector::MaybeFireDetection"). The result is kept until the page
  // changes; after a change the test walks every topic: 30-45 ms at 10,000 topics. A timed
  // step whose frames come first after such a second pays for whatever the steps before it
  // changed, and a step 200 ms after the last one rarely does. So each step of the
  // selection loop, and its floor, starts with that test just made on the page as it
  // stands (a second at rest, then two frames), and the loop also times a selection and
  // its floor with the test due, each a second after the page's last frame (`due`).
  const rest = async () => {
    await settle(1100);
    await frames();
    await settle();
  };
  const due = async () => {
    await rest();
    await settle(1100);
  };
  // Without the focused input's blinking caret (a frame every half second) the page draws
  // only the frames a step asks for, and `due` holds.
  document.activeElement?.blur?.();
  // Before a first build, long enough for the engine's own timers to collect what the
  // last one left behind, so that a run does not pay for its predecessor's garbage.
  const REST = 1500;
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const now = () => performance.now();

  function skeleton() {
    const host = document.createElement("div");
    host.style.cssText = "position:fixed;inset:0;z-index:2147483000;background:#fff";
    host.innerHTML =
      '<div class="canvas" style="position:absolute;inset:0"><div class="canvas-scroller"><div class="canvas-scroll-space">' +
      '<div class="world" style="transform:translate(700px,430px) scale(1)"><svg class="connections" aria-hidden="true"></svg>' +
      '<div class="nodes-layer"></div></div></div></div>' +
      '<div class="drop-indicator" hidden><span></span></div></div>';
    document.body.append(host);
    return {
      host,
      canvas: host.querySelector(".canvas"),
      nodes: host.querySelector(".nodes-layer"),
      connections: host.querySelector(".connections"),
      dropIndicator: host.querySelector(".drop-indicator"),
    };
  }

  const generatedMap = (count) => fanOutMap(count);

  // First drawing of a map just opened: a fresh canvas and a fresh measurer every run.
  // `between(shape, lines)` runs after each drawing but the last, once it is gone, with the
  // markup it drew.
  async function timeCanvas(count, firstRunsWanted = 3, between = null) {
    const summaryTimes = [];
    const firstRuns = [];
    let dom;
    let map;
    let state;
    let renderer;
    let phases;
    let described = null;
    const splits = []; // [the pass, the frames after it, the pass's read] of each first drawing
    const firstPhases = []; // the topic phases of each first drawing
    for (let r = 0; r < firstRunsWanted; r += 1) {
      if (dom) {
        // Every run draws the same markup: it is described once.
        if (between && !described) described = [[...dom.nodes.children].map(describe), [...dom.connections.children].map(describe)];
        dom.host.remove();
        await frames();
        if (between) await between(...described);
      }
      await frames();
      dom = skeleton();
      const measurer = createTextMeasurer();
      map = generatedMap(count);
      state = {
        data: map, selectedId: "root", selectedIds: new Set(["root"]), positions: new Map(),
        measuredNodeHeights: new Map(), summaryPositions: new Map(), history: [], future: [],
        selectedSummaryIds: new Set(), transform: { x: 0, y: 0, scale: 1 },
      };
      phases = [];
      const sink = phases;
      const hooks = { timings: (t) => sink.push(t) };
      renderer = createCanvasRenderer({ state, dom, measure: measurer.measure, hooks });
      // Summaries drawn as the page draws them: geometry from the pass's size table.
      const summaries = createSummaryLayer({ state, dom, canvas: renderer, measure: measurer.measure, actions: {} });
      hooks.renderSummaries = () => {
        const t0 = now();
        summaries.renderSummaries();
        summaryTimes.push(now() - t0);
      };
      hooks.braces = summaries.braces;
      await settle(REST);
      const t0 = now();
      renderer.render();
      const t1 = now();
      await frames();
      firstRuns.push(now() - t0);
      const topicsPhase = phases.find((p) => p.phase === "topics");
      splits.push([t1 - t0, now() - t1, topicsPhase ? topicsPhase.read : 0]);
      if (topicsPhase) firstPhases.push(topicsPhase);
    }
    const first = median(firstRuns);
    // The markup the pass built, for the topic-shaped floors.
    const [shape, lines] = described || [[...dom.nodes.children].map(describe), [...dom.connections.children].map(describe)];
    let t;
    const editRuns = [];
    const selectRuns = [];
    const idleRuns = []; // two frames with nothing changed, on this canvas, before each selection
    // Two frames after one topic was marked selected by its class alone (and unmarked
    // after): the engine's own cost of the smallest visible change of this canvas.
    const markRuns = [];
    // A selection, and two frames with nothing changed, in the first frames a second after
    // the last: Chromium's hit test is then due in both.
    const dueSelectRuns = [];
    const dueIdleRuns = [];
    const ids = Object.keys(map.nodes);
    // Parents that already have children: a topic added there grows its band, so every
    // topic below it on that side moves, and the side is centred again.
    const parents = ids.filter((id) => map.nodes[id].children.length >= 2);
    for (let i = 0; i < runs && count > 100; i += 1) {
      // Add a topic as the last child of a deep parent, as adding a child does, and select it.
      const parent = map.nodes[parents[parents.length - 1 - i * 3]];
      const id = `added${i}`;
      map.nodes[id] = { id, parentId: parent.id, label: "新主题", color: "graphite", fillColor: "#eceeef", note: "", link: "", bold: false, collapsed: false, children: [] };
      parent.children.push(id);
      await rest();
      t = now();
      state.selectedId = id;
      state.selectedIds = new Set([id]);
      renderer.render();
      await frames();
      editRuns.push(now() - t);
      const other = ids[Math.floor(ids.length / 2) + i * 13];
      await rest();
      t = now();
      await frames();
      idleRuns.push(now() - t);
      const marked = renderer.nodeElement(other);
      await rest();
      t = now();
      marked.classList.add("selected");
      await frames();
      markRuns.push(now() - t);
      marked.classList.remove("selected");
      await frames();
      // As the page draws a selection change (a click, an arrow key, a search step); a
      // build from before the selection pass draws it with a full pass.
      const select = (id) => {
        state.selectedId = id;
        state.selectedIds = new Set([id]);
        if (renderer.renderSelection) renderer.renderSelection();
        else renderer.render();
      };
      await rest();
      t = now();
      select(other);
      await frames();
      selectRuns.push(now() - t);
      await due();
      t = now();
      await frames();
      dueIdleRuns.push(now() - t);
      await due();
      t = now();
      select(ids[Math.floor(ids.length / 2) + i * 13 + 7]);
      await frames();
      dueSelectRuns.push(now() - t);
    }
    const topics = dom.nodes.querySelectorAll(".mind-node").length;
    // A pointer move of a topic drag: the intent under the pointer and its hint, no pass.
    const hintRuns = [];
    const drag = createTopicDrag({ state, dom, canvas: renderer, actions: {} });
    for (let i = 0; i < runs && count > 100; i += 1) {
      const box = renderer.nodeElement(parents[i * 11]).getBoundingClientRect();
      await settle();
      t = now();
      drag.showDropHint(drag.findDropIntent(box.left + box.width / 2, box.top + box.height / 2, [ids[1]]), 1);
      await frames();
      hintRuns.push(now() - t);
    }
    drag.clearDropHint();
    // A drop: one topic moved under another parent (one commit, so one pass).
    const dropRuns = [];
    const leaves = ids.filter((id) => map.nodes[id].children.length === 0 && map.nodes[id].parentId !== "root");
    for (let i = 0; i < runs && count > 100; i += 1) {
      const moving = leaves[i * 7];
      const intent = { mode: "child", targetId: parents[i * 5] };
      const plan = planIntentMove(map, [moving], intent);
      await settle();
      t = now();
      moveTopicsToIntent(map, state, plan, intent, moving, new Set([moving]));
      renderer.render();
      await frames();
      dropRuns.push(now() - t);
    }
    // A pass with 50 summaries over runs of sibling topics (each pass changes one label).
    const summaryRuns = [];
    summaryTimes.length = 0;
    if (count <= 2000 && parents.length >= 50) {
      const runsOf = parents.slice(0, 50);
      map.summaries = runsOf.map((parent, i) => ({ id: `s${i}`, label: `概要 ${i}`, color: "#5f6670", nodeIds: map.nodes[parent].children.slice(0, 1 + (i % 3)) }));
      renderer.render();
      await frames();
      for (let i = 0; i < runs; i += 1) {
        map.summaries[i].label = `概要 ${i} 已改`;
        await settle();
        t = now();
        renderer.render();
        await frames();
        summaryRuns.push(now() - t);
      }
    }
    const drawnSummaries = state.summaryPositions.size;
    dom.host.remove();
    return {
      topics, first, firstRuns, splits, firstPhases, shape, lines, edit: median(editRuns), select: median(selectRuns), phases,
      idle: median(idleRuns), mark: median(markRuns), markRuns, selectOver: median(selectRuns.map((v, i) => v - idleRuns[i])), selectRuns, idleRuns,
      dueSelect: median(dueSelectRuns), dueIdle: median(dueIdleRuns), dueOver: median(dueSelectRuns.map((v, i) => v - dueIdleRuns[i])), dueSelectRuns, dueIdleRuns,
      drop: median(dropRuns), hint: median(hintRuns), summaries: summaryRuns.length ? median(summaryRuns) : null, drawnSummaries,
      summaryPart: summaryTimes.length ? median(summaryTimes.slice(1)) : null,
    };
  }

  // The floor: plain absolutely positioned text elements, no layout logic at all.
  async function timeFloor(count) {
    const dom = skeleton();
    const build = (salt) => {
      const fragment = document.createDocumentFragment();
      for (let i = 0; i < count; i += 1) {
        const el = document.createElement("div");
        el.className = "bench-floor";
        el.style.cssText = `position:absolute;left:${(i % 100) * 60}px;top:${Math.floor(i / 100) * 30 + salt}px;font:14px sans-serif`;
        el.textContent = `主题 ${i}`;
        fragment.append(el);
      }
      return fragment;
    };
    const firstRuns = [];
    const rebuildRuns = [];
    const moveRuns = [];
    const addRuns = [];
    const addMoveRuns = [];
    const waitRuns = [];
    for (let r = 0; r < runs; r += 1) {
      dom.nodes.textContent = "";
      await settle(REST);
      let t = now();
      dom.nodes.append(build(0));
      await frames();
      firstRuns.push(now() - t);
      await settle();
      t = now();
      dom.nodes.replaceChildren(build(1));
      await frames();
      rebuildRuns.push(now() - t);
      await settle();
      t = now();
      for (const el of dom.nodes.children) el.style.left = `${parseFloat(el.style.left) + 3}px`;
      await frames();
      moveRuns.push(now() - t);
      await settle();
      t = now();
      const one = document.createElement("div");
      one.style.cssText = "position:absolute;left:0;top:-40px;font:14px sans-serif";
      one.textContent = "新主题";
      dom.nodes.append(one);
      await frames();
      addRuns.push(now() - t);
      // What an add in a balanced map does, plainly: one new element, and the elements of
      // one side (the left half of the grid) moved by half its height.
      await settle();
      t = now();
      const another = one.cloneNode(true);
      dom.nodes.append(another);
      const els = dom.nodes.children;
      for (let i = 0; i < count; i += 1) if (i % 100 < 50) els[i].style.top = `${parseFloat(els[i].style.top) - 15}px`;
      await frames();
      addMoveRuns.push(now() - t);
      // Nothing changed: the two frames every timed change waits for, its floor.
      await settle();
      t = now();
      await frames();
      waitRuns.push(now() - t);
    }
    dom.host.remove();
    return { first: median(firstRuns), rebuild: median(rebuildRuns), move: median(moveRuns), add: median(addRuns), addMove: median(addMoveRuns), wait: median(waitRuns), waits: waitRuns };
  }

  // An element as plain data: tag, attributes and children (text as strings).
  function describe(node) {
    if (node.nodeType !== 1) return node.textContent;
    return { tag: node.localName, ns: node.namespaceURI, attrs: [...node.attributes].map((a) => [a.name, a.value]), children: [...node.childNodes].map(describe) };
  }
  function make(d) {
    if (typeof d === "string") return document.createTextNode(d);
    const el = document.createElementNS(d.ns, d.tag);
    for (const [name, value] of d.attrs) el.setAttribute(name, value);
    for (const child of d.children) el.append(make(child));
    return el;
  }

  // The groups' markup without their boxes: the engine then lays out every topic, as the
  // pass must to measure each, instead of skipping the groups out of view.
  function unboxed(shape) {
    return shape.map((d) => {
      if (typeof d === "string" || !d.attrs.some(([name, value]) => name === "class" && value.split(" ").includes("boxed"))) return d;
      const attrs = d.attrs.map(([name, value]) => {
        if (name === "class") return [name, value.split(" ").filter((c) => c !== "boxed").join(" ")];
        if (name !== "style") return [name, value];
        const kept = value.split(";").map((v) => v.trim()).filter((v) => v && !/^(width|height|contain-intrinsic-size)\s*:/.test(v));
        return [name, kept.join("; ")];
      });
      return { ...d, attrs };
    });
  }

  // The topic-shaped floor: the same topic elements the pass drew, with their classes,
  // styles and places, built from plain data and inserted at once; none of the pass's work.
  // With `lines`, the connector paths it drew go in as well, in the same task.
  async function timeShapedFloor(shape, lines = []) {
    const dom = skeleton();
    await settle(REST);
    const t = now();
    const fragment = document.createDocumentFragment();
    for (const d of shape) fragment.append(make(d));
    dom.nodes.append(fragment);
    if (lines.length) {
      const paths = document.createDocumentFragment();
      for (const d of lines) paths.append(make(d));
      dom.connections.append(paths);
    }
    const built = now() - t;
    await frames();
    const took = now() - t;
    dom.host.remove();
    await frames();
    return [took, built];
  }

  // The page has drawn its starter map before any document arrives, so the faces of the
  // topic fonts are loaded by then; do the same before timing.
  await timeCanvas(12, 1);
  const results = [];
  for (const count of sizes) {
    const floor = await timeFloor(count);
    // The topic-shaped floors are timed right after each first drawing, so that a ratio
    // compares figures taken moments apart: on this kind of machine both drift by a
    // quarter within a minute.
    // The floors use the groups without their boxes (see `unboxed`); the markup exactly as
    // drawn, whose groups out of view the engine skips, is timed as well.
    const shapedRuns = [];
    const drawnRuns = [];
    const boxedRuns = [];
    const shapedSplits = [];
    const floorsOf = async (shape, lines) => {
      const plain = unboxed(shape);
      const [took, built] = await timeShapedFloor(plain);
      shapedRuns.push(took);
      shapedSplits.push([built, took - built]);
      drawnRuns.push((await timeShapedFloor(plain, lines))[0]);
      boxedRuns.push((await timeShapedFloor(shape))[0]);
    };
    const canvas = await timeCanvas(count, runs, floorsOf);
    await floorsOf(canvas.shape, canvas.lines);
    const ratio = (runsOf) => median(canvas.firstRuns.map((first, i) => first / runsOf[i]));
    const shaped = { first: median(shapedRuns), ratio: ratio(shapedRuns), runs: shapedRuns, splits: shapedSplits };
    const drawn = { first: median(drawnRuns), ratio: ratio(drawnRuns), runs: drawnRuns };
    shaped.boxed = { first: median(boxedRuns), ratio: ratio(boxedRuns), runs: boxedRuns };
    canvas.runs = canvas.firstRuns;
    delete canvas.shape;
    delete canvas.lines;
    delete canvas.firstRuns;
    results.push({ count, floor, shaped, drawn, canvas });
  }
  return { userAgent: navigator.userAgent, results };
}

/** Lines of the report, each figure with its ratio to the floor. */
export function formatCanvasBench(engine, { results }, verbose = false) {
  const ms = (v) => `${v.toFixed(1)} ms`;
  const lines = [];
  for (const { count, floor, shaped, drawn, canvas } of results) {
    lines.push(`${engine}, ${count} topics (${canvas.topics} drawn)`);
    lines.push(`  floor: first build ${ms(floor.first)}, rebuild ${ms(floor.rebuild)}, move all ${ms(floor.move)}, add one ${ms(floor.add)}, add one and move half ${ms(floor.addMove)}, two frames unchanged ${ms(floor.wait)}`);
    lines.push(
      `  topic-shaped floor: first build ${ms(shaped.first)}  = ${(shaped.first / floor.first).toFixed(2)} x floor first build` +
        ` (groups without boxes; as drawn, out-of-view groups skipped: ${ms(shaped.boxed.first)})`,
    );
    lines.push(`    with its connectors ${ms(drawn.first)}  = ${(drawn.first / floor.first).toFixed(2)} x floor first build`);
    lines.push(
      `  first drawing     ${ms(canvas.first)}  = ${(canvas.first / floor.first).toFixed(2)} x floor first build,` +
        ` ${shaped.ratio.toFixed(2)} x topic-shaped floor, ${drawn.ratio.toFixed(2)} x with connectors,` +
        ` ${shaped.boxed.ratio.toFixed(2)} x as drawn (medians of the runs' ratios)`,
    );
    lines.push(`  add a topic       ${ms(canvas.edit)}  = ${(canvas.edit / floor.rebuild).toFixed(3)} x floor rebuild, ${(canvas.edit / floor.add).toFixed(2)} x floor add one, ${(canvas.edit / floor.addMove).toFixed(2)} x floor add one and move half`);
    lines.push(
      `  select another    ${ms(canvas.select)}  = two frames unchanged (${ms(canvas.idle)}, same canvas, interleaved) + ${ms(canvas.selectOver)};` +
        ` one topic marked selected by its class alone ${ms(canvas.mark)}; ${(canvas.select / floor.rebuild).toFixed(3)} x floor rebuild`,
    );
    lines.push(
      `  select, a second after the last frame ${ms(canvas.dueSelect)}  = two frames unchanged a second after the last (${ms(canvas.dueIdle)}) + ${ms(canvas.dueOver)}`,
    );
    lines.push(`  drag hint, 1 move ${ms(canvas.hint)}  = ${(canvas.hint / floor.rebuild).toFixed(3)} x floor rebuild`);
    lines.push(`  drop a topic      ${ms(canvas.drop)}  = ${(canvas.drop / floor.rebuild).toFixed(3)} x floor rebuild`);
    if (canvas.summaries !== null) {
      lines.push(
        `  pass, ${canvas.drawnSummaries} summaries ${ms(canvas.summaries)}  = ${(canvas.summaries / floor.rebuild).toFixed(3)} x floor rebuild` +
          ` (summary geometry and labels ${ms(canvas.summaryPart)})`,
      );
    }
    if (verbose) {
      const each = (values) => values.map((v) => v.toFixed(0)).join(" ");
      lines.push(`    runs: first drawing ${each(canvas.runs)}; topic-shaped ${each(shaped.runs)}; with connectors ${each(drawn.runs)}; as drawn ${each(shaped.boxed.runs)}`);
      lines.push(`    runs: select another ${each(canvas.selectRuns)}; two frames unchanged ${each(canvas.idleRuns)}; one topic marked ${each(canvas.markRuns)}`);
      lines.push(`    runs, a second after the last frame: select ${each(canvas.dueSelectRuns)}; two frames unchanged ${each(canvas.dueIdleRuns)}`);
      const split = (parts) => parts.map((values) => values.map((v) => v.toFixed(0)).join("+")).join(" ");
      lines.push(`    first drawing: pass+frames+(the pass's read) ${split(canvas.splits)}; topic-shaped: building+frames ${split(shaped.splits)}`);
      if (canvas.firstPhases.length) {
        const names = Object.keys(canvas.firstPhases[0]).filter((k) => typeof canvas.firstPhases[0][k] === "number" && !["built", "kept", "moved"].includes(k));
        const middle = (values) => [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];
        lines.push(`    first drawing, phase medians: ${names.map((k) => `${k} ${middle(canvas.firstPhases.map((p) => p[k])).toFixed(0)}`).join(", ")}`);
      }
      for (const p of canvas.phases) {
        lines.push(`    ${Object.entries(p).map(([k, v]) => `${k} ${typeof v === "number" && !Number.isInteger(v) ? v.toFixed(1) : v}`).join(", ")}`);
      }
    }
  }
  return lines;
}

// The whole page's selection change, as a click makes it: the editor's own state and canvas
// with a generated map opened, `selectNode` (topic marks, connectors, the property panel,
// the status line, the top bar's buttons; the outline's rows with `outline` true), timed
// to two frames after it, beside two frames with nothing changed just before.
export async function runPageSelectBench({ sizes = [1000, 10000], runs = 5, outline = false } = {}) {
  const base = new URL(".", location.href);
  const load = (path) => import(new URL(path, base).href);
  const { applyImportedProject, state } = await load("editor/state.js");
  const { selectNode } = await load("editor/commands.js");
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settle = (ms = 200) => new Promise((resolve) => setTimeout(resolve, ms));
  // Each step starts with Chromium's once-a-second hit test made on the page as it stands
  // (see `rest` in runCanvasBench).
  const rest = async () => {
    await settle(1100);
    await frames();
    await settle();
  };
  document.activeElement?.blur?.();
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const now = () => performance.now();
  const results = [];
  for (const count of sizes) {
    applyImportedProject(fanOutMap(count, { numbered: true }));
    const outlineButton = document.getElementById("outlineBtn");
    const outlinePanel = document.getElementById("outlinePanel");
    if (outline && outlinePanel.hidden) outlineButton?.click();
    await frames();
    await settle(1000);
    // Topics the user could click: those drawn inside the canvas's visible area, or the
    // outline's rows in view when the outline takes the canvas's place.
    const inView = (scroller, selector) => {
      const view = scroller.getBoundingClientRect();
      return [...document.querySelectorAll(selector)].filter((el) => {
        const r = el.getBoundingClientRect();
        const [x, y] = [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
        return r.width > 0 && x > view.left && x < view.right && y > view.top && y < view.bottom;
      }).map((el) => el.dataset.id).filter((id) => id !== state.data.rootId);
    };
    const scroller = document.getElementById("canvasScroller");
    const ids = scroller.clientWidth > 0 ? inView(scroller, "#nodes [data-id]") : inView(outlinePanel, "#outlinePanel [data-id]");
    if (ids.length < 2) throw new Error(`only ${ids.length} topics in view to select`);
    const selectRuns = [];
    const idleRuns = [];
    for (let i = 0; i < runs; i += 1) {
      await rest();
      let t = now();
      await frames();
      idleRuns.push(now() - t);
      await rest();
      t = now();
      if (!selectNode(ids[(i * 7) % ids.length] === state.selectedId ? ids[(i * 7 + 1) % ids.length] : ids[(i * 7) % ids.length])) {
        throw new Error("the selection did not change");
      }
      await frames();
      selectRuns.push(now() - t);
    }
    const shown = !outlinePanel.hidden;
    if (shown) outlineButton?.click();
    results.push({
      count, outline: shown,
      select: median(selectRuns), idle: median(idleRuns), over: median(selectRuns.map((v, i) => v - idleRuns[i])), selectRuns, idleRuns,
    });
  }
  return results;
}
