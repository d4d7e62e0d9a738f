// What a selection change on the editor's own page costs outside the topics themselves:
// `selectNode` of a topic in view, timed to two frames beside two unchanged frames
// (interleaved, each step after the rest of runPageSelectBench), on a fan-out map as the
// page draws it (its topic groups boxed and skipped out of view), and the same selection
// with one part of the page left out at a time.
//   node bench/select-hooks.bench.js [sizes, e.g. [10000]] [--webkit | --chromium] [--runs=N]
// A part is left out by making its elements drop every write for that one step (their
// setters and mutating methods shadowed on the elements themselves): the refresh still
// runs its script, but the page gets nothing to restyle, lay out or paint there. The
// figure beside each part is what leaving it out saves. Some pieces are timed alone as
// well: the status line's text, the window title written unchanged, the topic input
// proxy's focus. `script` is the time of the call itself, and of one of 40 calls in a row.
import { inBothEngines } from "./engines.js";

const sizes = JSON.parse(process.argv.find((a) => a.startsWith("[")) || "[1000, 10000]");
const webkitOnly = process.argv.includes("--webkit");
const chromiumOnly = process.argv.includes("--chromium");
const runs = Number((process.argv.find((a) => a.startsWith("--runs=")) || "--runs=5").slice(7));

async function page({ sizes, runs }) {
  const base = new URL(".", location.href);
  const load = (path) => import(new URL(path, base).href);
  const { applyImportedProject, state } = await load("editor/state.js");
  const { selectNode } = await load("editor/commands.js");
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settle = (ms = 200) => new Promise((resolve) => setTimeout(resolve, ms));
  const rest = async () => {
    await settle(1100);
    await frames();
    await settle();
  };
  const now = () => performance.now();
  const $ = (selector) => [...document.querySelectorAll(selector)];
  const withSubtree = (selector) => $(selector).flatMap((el) => [el, ...el.querySelectorAll("*")]);

  // Makes `elements` drop every write until the answer is called.
  const PROPS = ["textContent", "innerText", "value", "checked", "disabled", "title", "className", "selectedIndex", "hidden", "scrollTop", "scrollLeft"];
  const METHODS = ["setAttribute", "removeAttribute", "toggleAttribute", "setAttributeNS", "append", "appendChild", "prepend", "insertBefore", "replaceChildren", "replaceWith", "remove", "removeChild", "after", "before", "focus", "blur", "select", "setSelectionRange", "scrollIntoView"];
  const descriptor = (obj, name) => {
    for (let p = obj; p; p = Object.getPrototypeOf(p)) {
      const d = Object.getOwnPropertyDescriptor(p, name);
      if (d) return d;
    }
    return undefined;
  };
  const dropWrites = (elements, { methods = METHODS, props = PROPS, lists = true } = {}) => {
    const done = [];
    for (const el of elements) {
      const names = [];
      for (const name of props) {
        const d = descriptor(el, name);
        if (!d || !d.set) continue;
        Object.defineProperty(el, name, { configurable: true, get: () => d.get.call(el), set: () => {} });
        names.push(name);
      }
      for (const name of methods) {
        if (typeof el[name] !== "function") continue;
        Object.defineProperty(el, name, { configurable: true, writable: true, value: () => {} });
        names.push(name);
      }
      if (lists) {
        const list = el.classList;
        const fake = { contains: (c) => list.contains(c), toggle: (c, force) => force ?? !list.contains(c), add() {}, remove() {}, replace() {}, item: (i) => list.item(i), get length() { return list.length; }, [Symbol.iterator]: () => list[Symbol.iterator]() };
        Object.defineProperty(el, "classList", { configurable: true, get: () => fake });
        const style = el.style;
        const quiet = new Proxy(style, {
          set: () => true,
          get: (t, k) => {
            if (k === "setProperty" || k === "removeProperty") return () => "";
            const v = Reflect.get(t, k);
            return typeof v === "function" ? v.bind(t) : v;
          },
        });
        Object.defineProperty(el, "style", { configurable: true, get: () => quiet });
        names.push("classList", "style");
      }
      done.push([el, names]);
    }
    return () => {
      for (const [el, names] of done) for (const name of names) delete el[name];
    };
  };
  // The window title: the document's, the title bar's field and the native window's.
  const dropTitle = () => {
    const undoField = dropWrites($("#documentTitle"));
    const d = descriptor(document, "title");
    Object.defineProperty(document, "title", { configurable: true, get: () => d.get.call(document), set: () => {} });
    const app = globalThis.desktopApp;
    const setTitle = app?.setTitle;
    if (setTitle) app.setTitle = () => {};
    return () => {
      undoField();
      delete document.title;
      if (setTitle) app.setTitle = setTitle;
    };
  };

  const results = [];
  for (const count of sizes) {
    document.activeElement?.blur?.();
    applyImportedProject(fanOutMap(count, { numbered: true }));
    await frames();
    await settle(1000);
    const scroller = document.getElementById("canvasScroller");
    const view = scroller.getBoundingClientRect();
    const inView = $("#nodes .mind-node").filter((el) => {
      const r = el.getBoundingClientRect();
      return el.dataset.id !== state.data.rootId && r.right > view.left && r.left < view.right && r.bottom > view.top && r.top < view.bottom;
    });
    if (inView.length < 2) throw new Error("too few topics in view");
    let k = 0;
    const select = () => {
      let id = inView[(k++ * 7) % inView.length].dataset.id;
      if (id === state.selectedId) id = inView[(k++ * 7) % inView.length].dataset.id;
      if (!selectNode(id)) throw new Error("the selection did not change");
    };
    const topicsInView = () => inView.flatMap((el) => [el, ...el.querySelectorAll("*")]);
    // Parts of the page, each left out by itself; the last two leave out several.
    const parts = {
      "topics' own restyle": () => dropWrites(topicsInView()),
      "  of it: their class": () => dropWrites(topicsInView(), { methods: [], props: ["className"], lists: false }),
      "  of it: aria-selected": () => dropWrites(topicsInView(), { methods: ["setAttribute"], props: [], lists: false }),
      "  of it: toggles and handle moved": () => dropWrites(topicsInView(), { methods: ["append", "remove"], props: [], lists: false }),
      "aria-activedescendant": () => dropWrites($("#nodes"), { methods: ["setAttribute", "removeAttribute"], props: [], lists: false }),
      "connector highlight": () => dropWrites(withSubtree("#connections")),
      "property panel": () => dropWrites(withSubtree("#propertyPanel, #toolbarNotePopover, #toolbarLinkPopover")),
      "top bar buttons": () => dropWrites(withSubtree("header.topbar")),
      "window title": dropTitle,
      "canvas tabs": () => dropWrites(withSubtree(".canvas-switcher")),
      "status line": () => dropWrites($("#selectionStatus")),
      "outline (closed)": () => dropWrites(withSubtree("#outlinePanel")),
    };
    const hooks = Object.keys(parts).filter((name) => !name.startsWith(" ") && name !== "topics' own restyle");
    const all = (names) => () => {
      const undos = names.map((name) => parts[name]());
      return () => undos.forEach((undo) => undo());
    };
    parts["all but the topics"] = all(hooks);
    parts["everything"] = all([...hooks, "topics' own restyle"]);
    const status = document.getElementById("selectionStatus");
    const proxy = document.getElementById("topicInputProxy");
    // The restyle and layout the change asks for, forced at once after the call (the
    // frames then have that much less to do): no frame's rounding in this figure.
    const forceLayout = () => {
      const t0 = now();
      void document.body.offsetHeight;
      void document.getElementById("canvasScroller").scrollHeight;
      return now() - t0;
    };
    let flip = 0;
    const alone = {
      "status line text": () => {
        status.textContent = `已选择主题 ${(flip += 1)}`;
      },
      "window title, unchanged": () => {
        const title = document.title;
        document.title = title;
        globalThis.desktopApp?.setTitle?.(title);
        const field = document.getElementById("documentTitle");
        if (field) field.value = field.value;
      },
      "topic input proxy focus": () => proxy.focus({ preventScroll: true }),
    };
    const res = { count, idle: [], full: [], sync: [], layout: [], parts: {}, partSync: {}, partLayout: {}, alone: {} };
    for (const name of Object.keys(parts)) [res.parts[name], res.partSync[name], res.partLayout[name]] = [[], [], []];
    for (const name of Object.keys(alone)) res.alone[name] = [];
    // One selection first, so that no step pays for the first of its kind.
    select();
    await frames();
    for (let i = 0; i < runs; i += 1) {
      await rest();
      let t = now();
      await frames();
      res.idle.push(now() - t);
      await rest();
      t = now();
      select();
      res.sync.push(now() - t);
      res.layout.push(forceLayout());
      await frames();
      res.full.push(now() - t);
      for (const [name, leaveOut] of Object.entries(parts)) {
        const undo = leaveOut();
        await rest();
        t = now();
        select();
        res.partSync[name].push(now() - t);
        res.partLayout[name].push(forceLayout());
        await frames();
        res.parts[name].push(now() - t);
        undo();
      }
      for (const [name, change] of Object.entries(alone)) {
        if (name === "topic input proxy focus") document.activeElement?.blur?.();
        await rest();
        t = now();
        change();
        await frames();
        res.alone[name].push(now() - t);
      }
    }
    // The script alone, finer than the real program's whole-millisecond clock: selections
    // back to back (their connector highlights then drawn once), per selection.
    await rest();
    const many = 40;
    let t = now();
    for (let i = 0; i < many; i += 1) select();
    res.script = (now() - t) / many;
    await frames();
    // In order: the driver's answer may not keep an object's key order.
    for (const key of ["parts", "partSync", "partLayout", "alone"]) res[key] = Object.entries(res[key]);
    results.push(res);
  }
  return results;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fig = (v) => `${median(v).toFixed(1)} ms [${Math.min(...v).toFixed(0)}–${Math.max(...v).toFixed(0)}]`;
await inBothEngines(page, async (engine, run) => {
  if (webkitOnly && engine === "Chromium") return;
  if (chromiumOnly && engine !== "Chromium") return;
  for (const r of await run({ sizes, runs })) {
    const floor = median(r.idle);
    const over = median(r.full) - floor;
    console.log(`${engine}, ${r.count} topics (median [range] of ${runs})`);
    console.log(`  two frames unchanged (floor)        ${fig(r.idle)}`);
    console.log(`  selectNode                          ${fig(r.full)}  = floor + ${over.toFixed(1)} ms  (script ${fig(r.sync)}, restyle and layout ${fig(r.layout)})`);
    console.log(`  script of one selection, ${"40 back to back".padEnd(18)} ${r.script.toFixed(2)} ms`);
    console.log("  leaving out one part (saves = full over floor minus this over floor):");
    const partSync = Object.fromEntries(r.partSync);
    const partLayout = Object.fromEntries(r.partLayout);
    for (const [name, v] of r.parts) {
      const left = median(v) - floor;
      console.log(`    ${name.padEnd(32)} ${fig(v)}  = floor + ${left.toFixed(1)} ms, saves ${(over - left).toFixed(1)} ms  (script ${fig(partSync[name])}, restyle and layout ${fig(partLayout[name])})`);
    }
    console.log("  alone:");
    for (const [name, v] of r.alone) console.log(`    ${name.padEnd(32)} ${fig(v)}  = floor + ${(median(v) - floor).toFixed(1)} ms`);
  }
});
process.exit(0);
