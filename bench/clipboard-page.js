// The in-page half of the clipboard benchmark, sent to the page as source text (so it stays
// self-contained and loads the page's own modules by URL). It runs on the page's own editor
// state: the paste is the command Ctrl+V runs, the copy the handler Ctrl+C runs. Its maps
// come from `fanOutMap`, which is sent with it.
import { fanOutMap } from "./fan-out-map.js";

export async function runClipboardBench({ pasteRows = [1000, 5000], copyTopics = 10000, pictureEvery = 100, pictureBytes = 196608, runs = 3 } = {}) {
  const base = new URL(".", location.href);
  const load = (path) => import(new URL(path, base).href);
  const { applyImportedProject, state } = await load("editor/state.js");
  const { copyFlavours, pasteClipboardText } = await load("clipboard/commands.js");
  const { readPlainTextOutline } = await load("clipboard/formats.js");
  const { pasteRowsInto } = await load("clipboard/topics.js");
  const { createMetrics } = await load("layout/metrics.js");
  const { createTextMeasurer } = await load("canvas/text-measure.js");

  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 200));
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const now = () => performance.now();

  // Each picture its own string, as pictures read from a file are.
  const mapOf = (count, picture) =>
    fanOutMap(count, {
      numbered: true,
      root: { bold: false },
      topic: (n) => (picture && n % pictureEvery === 0 ? { image: { src: `${picture.slice(0, -8)}${String(n).padStart(8, "A")}`, type: "image/png", name: "p.png", width: 220, height: 140 } } : {}),
    });

  const results = { paste: [], copy: null };
  for (const rows of pasteRows) {
    const text = Array.from({ length: rows }, (_, i) => `行 ${i + 1}`).join("\n");
    const logic = [];
    const command = [];
    const painted = [];
    const fresh = [];
    for (let run = 0; run < runs; run += 1) {
      applyImportedProject(mapOf(5));
      await frames();
      await settle();
      const copy = structuredClone(state.data);
      let t0 = now();
      pasteRowsInto(copy, { selectedId: "root", selectedIds: new Set(["root"]) }, readPlainTextOutline(text).map(({ depth, label }) => ({ depth, node: { label } })));
      logic.push(now() - t0);
      state.selectedId = "root";
      state.selectedIds = new Set(["root"]);
      t0 = now();
      pasteClipboardText(text);
      command.push(now() - t0);
      await frames();
      painted.push(now() - t0);
      // The same map opened afresh, for comparison: under new ids, or the drawing pass
      // would keep every element it drew for the paste, and painted like the paste.
      const pasted = JSON.parse(JSON.stringify(state.data));
      const renamed = new Map(Object.keys(pasted.nodes).map((id, i) => [id, `z${i}`]));
      const nodes = {};
      for (const node of Object.values(pasted.nodes)) {
        node.id = renamed.get(node.id);
        if (node.parentId) node.parentId = renamed.get(node.parentId);
        node.children = (node.children || []).map((id) => renamed.get(id));
        nodes[node.id] = node;
      }
      pasted.nodes = nodes;
      pasted.rootId = renamed.get(pasted.rootId);
      await settle();
      t0 = now();
      applyImportedProject(pasted);
      await frames();
      fresh.push(now() - t0);
    }
    results.paste.push({ rows, logic: median(logic), command: median(command), painted: median(painted), fresh: median(fresh) });
  }

  // A picture's worth of base64 text, valid characters only.
  let picture = "data:image/png;base64,";
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  let chunk = "";
  for (let i = 0; i < 4096; i += 1) chunk += alphabet[(i * 7919) % 64];
  picture += chunk.repeat(Math.ceil((pictureBytes * 4) / 3 / chunk.length));
  // Through JSON, so the strings are flat, as a document read from a file has them.
  applyImportedProject(JSON.parse(JSON.stringify(mapOf(copyTopics, pictureEvery > 0 ? picture : ""))));
  await frames();
  await settle();
  const measurer = createTextMeasurer();
  const build = [];
  let sizes = null;
  for (let run = 0; run < runs; run += 1) {
    state.selectedId = "root";
    state.selectedIds = new Set(["root"]);
    let t0 = now();
    const metrics = createMetrics(state.data, { measure: measurer.measure });
    const flavours = copyFlavours((node) => metrics.resolvedNodeTextAlign(node));
    build.push(now() - t0);
    sizes = { plain: flavours.plain.length, html: flavours.html.length, structured: flavours.structured.length };
    await settle();
  }
  // Leaves the map open with the proxy focused: the runner may press Ctrl+C on it, and the
  // listeners below time the handler from the key to its end and to the next frame.
  // Also, for the seconds after the key: when the copy's message shows (the clipboard holds
  // the copy), and the longest time between two frames (the longest freeze).
  window.__copyTimes = [];
  let pressed = 0;
  let shown = null;
  const toast = document.getElementById("toast");
  new MutationObserver(() => {
    if (pressed && shown === null && toast.textContent.startsWith("已复制")) shown = now() - pressed;
  }).observe(toast, { childList: true, characterData: true, subtree: true, attributes: true });
  document.addEventListener("keydown", (event) => {
    if (event.key === "c" && event.ctrlKey) {
      pressed = now();
      shown = null;
      toast.textContent = "";
    }
  }, true);
  document.addEventListener("copy", () => {
    const done = now();
    requestAnimationFrame(() => {
      const times = { handler: done - pressed, frame: now() - pressed };
      let last = now();
      let longest = times.frame;
      const watch = () => {
        const t = now();
        longest = Math.max(longest, t - last);
        last = t;
        if (t - pressed < 5000) requestAnimationFrame(watch);
        else window.__copyTimes.push({ ...times, shown, longest });
      };
      requestAnimationFrame(watch);
    });
  });
  state.selectedId = "root";
  state.selectedIds = new Set(["root"]);
  document.getElementById("topicInputProxy").focus();
  results.copy = { topics: copyTopics, pictures: pictureEvery > 0 ? Math.floor((copyTopics - 1) / pictureEvery) : 0, sizes, build: median(build), buildRange: [Math.min(...build), Math.max(...build)] };
  return results;
}

export function formatClipboardBench(engine, { paste, copy, keyed }) {
  const ms = (value) => (value === null ? "n/a" : `${Math.round(value)} ms`);
  const range = ([low, high]) => `${Math.round(low)}–${Math.round(high)} ms`;
  const lines = [`${engine}`];
  for (const p of paste) {
    lines.push(
      `  paste ${p.rows} rows under the central topic: rows made ${ms(p.logic)}, the paste command with its drawing pass ` +
        `${ms(p.command)}, painted ${ms(p.painted)}; the same map opened afresh, painted ${ms(p.fresh)}`,
    );
  }
  const mib = (chars) => `${(chars / 1048576).toFixed(1)} Mi chars`;
  lines.push(
    `  copy ${copy.topics} topics with ${copy.pictures} pictures: strings built once ${ms(copy.build)} (${range(copy.buildRange)}) ` +
      `(plain ${mib(copy.sizes.plain)}, html ${mib(copy.sizes.html)}, private ${mib(copy.sizes.structured)})`,
  );
  if (keyed) {
    lines.push(
      `  Ctrl+C on it (median of ${keyed.runs}): key to the end of the copy handler ${ms(keyed.handler)} (${range(keyed.handlerRange)}), ` +
        `to the next frame ${ms(keyed.frame)} (${range(keyed.frameRange)}); ` +
        `to the copy's message ${ms(keyed.shown)} (${range(keyed.shownRange)}); longest time between frames in the 5 s ` +
        `from the key ${ms(keyed.longest)} (${range(keyed.longestRange)})`,
    );
  }
  return lines;
}
