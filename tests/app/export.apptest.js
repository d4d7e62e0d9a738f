// Exports of the real program, every written file checked by a program that reads that
// format: SVG, PNG and JPG of one canvas and of all canvases, and the editable document,
// which the page validates and the program opens again; the edges of pictures whose size is
// not a whole multiple of the drawing's.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, repoRoot, startDisplay, launchApp, processMemory, programPid } from "./driver.js";
import { decodePng } from "./png.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

async function launch(options) {
  const app = await launchApp({ display, ...options });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  return app;
}

const run = (command, ...args) => execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
const svgSize = (file) => {
  const text = readFileSync(file, "utf8");
  const [, width, height] = /^<svg [^>]*width="(\d+)" height="(\d+)"/.exec(text);
  return { width: Number(width), height: Number(height) };
};
const pictureSize = (file) => {
  const [width, height] = run("identify", "-format", "%w %h", file).trim().split(" ").map(Number);
  return { width, height };
};
// The raster of a W × H drawing at a scale no cap reaches, and the stacked picture of such rasters.
const scaled = ({ width, height }, scale) => ({ width: Math.ceil(width * scale), height: Math.ceil(height * scale) });
const stacked = (sizes) => ({
  width: Math.max(...sizes.map((s) => s.width)) + 80,
  height: 40 + sizes.reduce((sum, s) => sum + 46 + s.height + 28, 0),
});

function checkSvg(file) {
  run("xmllint", "--noout", file);
  run("rsvg-convert", "-o", `${file}.check.png`, file);
  assert.ok(!readFileSync(file, "utf8").includes("foreignObject"));
}
function checkPng(file, size) {
  run("pngcheck", file);
  assert.deepEqual(pictureSize(file), size, file);
}
function checkJpg(file, size) {
  run("jpeginfo", "-c", file);
  assert.deepEqual(pictureSize(file), size, file);
}

const editorView = (app) =>
  app.execAsync(`const { state } = await import("/editor/state.js");
    return { active: state.activeCanvasId, selected: [...state.selectedIds], transform: { ...state.transform },
      history: state.history.length, tabs: state.canvases.length };`);
const toastText = (app) => app.exec(`return document.getElementById("toast").textContent;`);
const OPEN_FAILED = "文件已成功导出，但系统无法自动打开";

// Chooses a format and a scope; the scripted export dialog answers `target`.
async function exportAs(app, space, type, scope, target, { prompt = null } = {}) {
  space.answer(target);
  await app.click("#exportBtn");
  await app.waitFor(`return !document.getElementById("exportMenu").hidden`);
  await app.click(`#exportMenu [data-export="${type}"]`);
  await app.waitFor(`return document.getElementById("exportScopeDialog").open`);
  await app.click(`#exportScopeDialog button[value="${scope}"]`);
  if (prompt) {
    await app.waitFor(`return document.getElementById("exitSaveDialog").open`, { timeout: 20000 });
    await app.click(`#exitSaveDialog button[value="${prompt}"]`);
  }
  await app.waitFor(`return document.getElementById("exportBusyOverlay").hidden && !document.documentElement.classList.contains("export-busy")`, { timeout: 60000 });
  assert.ok(existsSync(target), `${type} ${scope} written`);
}

test("SVG, PNG, JPG and the editable document of one and of all canvases pass their readers", { skip, timeout: 420000 }, async () => {
  const space = workspace("kmind-export-");
  const book = join(space.dir, "两页.xmind");
  copyFileSync(join(repoRoot, "tests/fixtures/xmind/json-zen.xmind"), book);
  const app = await launch({ env: space.env, args: [book] });
  const file = (name) => join(space.dir, name);
  try {
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 2`);
    // A label holding a character XML cannot carry, and the characters it must escape.
    await app.execAsync(`const { commit } = await import("/editor/state.js");
      commit((map) => { map.nodes[map.rootId].label = ${JSON.stringify("中心\u000b主题 & <b>")}; });`);

    await exportAs(app, space, "svg", "current", file("一.svg"));
    checkSvg(file("一.svg"));
    assert.match(readFileSync(file("一.svg"), "utf8"), /中心主题 &amp; &lt;b&gt;/);
    const first = svgSize(file("一.svg"));
    assert.ok([`SVG 已导出`, OPEN_FAILED].includes(await toastText(app)));
    await exportAs(app, space, "png", "current", file("一.png"));
    checkPng(file("一.png"), scaled(first, 2));
    await exportAs(app, space, "jpg", "current", file("一.jpg"));
    checkJpg(file("一.jpg"), scaled(first, 2.4));

    // The second canvas's own size, from its own export.
    await app.click("#canvasTabList .canvas-tab:nth-child(2)");
    await app.waitFor(`return document.querySelector("#canvasTabList .canvas-tab:nth-child(2)").getAttribute("aria-selected") === "true"`);
    await exportAs(app, space, "svg", "current", file("二.svg"));
    const second = svgSize(file("二.svg"));

    // All canvases: the editor ends where it was, the whole run long nothing was recorded.
    const before = await editorView(app);
    await exportAs(app, space, "svg", "all", file("全部.svg"));
    checkSvg(file("全部.svg"));
    assert.deepEqual(svgSize(file("全部.svg")), stacked([first, second]));
    assert.deepEqual(await editorView(app), before);
    await exportAs(app, space, "png", "all", file("全部.png"));
    checkPng(file("全部.png"), stacked([scaled(first, 2), scaled(second, 2)]));
    await exportAs(app, space, "jpg", "all", file("全部.jpg"));
    checkJpg(file("全部.jpg"), stacked([scaled(first, 2.4), scaled(second, 2.4)]));
    assert.deepEqual(await editorView(app), before);
    writeFileSync(file("shot.png"), await app.screenshot());

    // The editable document of all canvases holds every change: it replaces the changed
    // import without asking.
    await exportAs(app, space, "project", "all", file("全部.kmind"));
    await app.waitFor(`return document.getElementById("documentTitle").value.includes("全部")`);
    assert.equal(await app.exec(`return document.getElementById("exitSaveDialog").open;`), false, "no save prompt");
    const valid = await app.execAsync(`const { isValidProject } = await import("/model/validate.js");
      const answer = await globalThis.desktopApp.openProjectPath(${JSON.stringify(file("全部.kmind"))});
      return isValidProject(JSON.parse(answer.content));`);
    assert.equal(valid, true);
    const saved = JSON.parse(readFileSync(file("全部.kmind"), "utf8"));
    assert.equal(saved.canvases.length, 2);
    assert.equal(saved.canvases[0].map.nodes[saved.canvases[0].map.rootId].label, "中心\u000b主题 & <b>");
    // One canvas's document lacks the others: a changed document is asked about first.
    await app.execAsync(`const { commit } = await import("/editor/state.js");
      commit((map) => { map.nodes[map.rootId].note = "改动"; });`);
    await exportAs(app, space, "project", "current", file("二.kmind"), { prompt: "discard" });
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 1`);
    // The window closes at once (the exported document is clean) and lets go of its lock.
    await app.click("#closeWindowBtn", { mayEnd: true });
    assert.equal(await app.waitForExit(), 0);
  } finally {
    await app.quit();
  }
  // The program opens both documents again.
  for (const [name, tabs] of [["全部.kmind", 2], ["二.kmind", 1]]) {
    const again = await launch({ env: space.env, args: [file(name)] });
    try {
      await again.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === ${tabs}`);
      assert.equal(await again.exec(`return document.getElementById("saveStatus").textContent;`), "已保存");
    } finally {
      await again.quit();
    }
  }
  space.remove();
});

// The size the export plans rasters within is one the engine really encodes, as PNG and as
// JPEG (see ui/engine.js); past the engine's limit the export must never get a null blob.
test("the largest raster an export plans encodes in this engine", { skip, timeout: 180000 }, async () => {
  const space = workspace("kmind-export-");
  const app = await launch({ env: space.env });
  try {
    await app.request("POST", "/timeouts", { script: 170000 });
    const encoded = await app.execAsync(`const { ENCODABLE_RASTER_PIXELS } = await import("/engine.js");
      const { stackedRasterPlan } = await import("/export/raster-plan.js");
      // The all-canvases picture of a wide canvas over a tall one: planned at the limit.
      const plan = stackedRasterPlan([{ width: 16384, height: 1953 }, { width: 1953, height: 16384 }]);
      const canvas = document.createElement("canvas");
      canvas.width = plan.width;
      canvas.height = plan.height;
      const context = canvas.getContext("2d");
      context.fillStyle = "#ffffff";
      context.fillRect(0, 0, plan.width, plan.height);
      context.fillStyle = "#e85d4f";
      context.fillRect(10, 10, 100, 100);
      const sizes = [];
      for (const type of ["image/png", "image/jpeg"]) {
        const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, 0.94));
        sizes.push(blob ? blob.size : 0);
      }
      canvas.width = 0;
      return { pixels: plan.width * plan.height, limit: ENCODABLE_RASTER_PIXELS, reduced: plan.reduced, sizes };`);
    assert.equal(encoded.reduced, true);
    assert.ok(encoded.pixels <= encoded.limit && encoded.pixels > 0.99 * encoded.limit);
    assert.ok(encoded.sizes.every((size) => size > 0), `PNG and JPEG bytes: ${encoded.sizes}`);
  } finally {
    await app.quit();
    space.remove();
  }
});

// The window's memory after large pictures: before, the encoding threads' freed pieces and
// the file's copies stayed with the allocator, 200-350 MB after the first of these exports.
test("large all-canvases PNGs leave the window's memory where it was", { skip, timeout: 240000 }, async (t) => {
  const space = workspace("kmind-export-memory-");
  const app = await launch({ env: space.env });
  try {
    // A wide canvas (four long chains) over a tall one (400 topics): stacked, one of the
    // largest pictures an export encodes.
    await app.execAsync(`const { applyImportedProject } = await import("/editor/state.js");
      const map = (tag, wide) => {
        const nodes = { r: { id: "r", parentId: null, label: tag + " 中心主题", children: [] } };
        const add = (id, parentId) => {
          nodes[id] = { id, parentId, label: tag + " 主题 " + id + (id.length % 3 ? "" : " 稍长一些的主题文字"), children: [] };
          nodes[parentId].children.push(id);
        };
        for (let k = 0; k < (wide ? 4 : 400); k += 1) {
          add("n" + k, "r");
          for (let depth = 1; wide && depth < 40; depth += 1) add("n" + k + "-" + depth, depth === 1 ? "n" + k : "n" + k + "-" + (depth - 1));
        }
        return { version: 1, title: tag, rootId: "r", nodes };
      };
      applyImportedProject({ version: 2, activeCanvasId: "c0", canvases: [
        { id: "c0", name: "宽", map: map("宽", true) }, { id: "c1", name: "高", map: map("高", false) }] }, "大图.kmind");`);
    const pid = programPid(app);
    assert.ok(pid, "the program's process");
    // At rest first: two readings a second apart within 1 MiB.
    let before = processMemory(pid);
    for (let i = 0; i < 20; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const now = processMemory(pid);
      if (Math.abs(now.anonymous - before.anonymous) < 1) break;
      before = now;
    }
    for (let round = 1; round <= 3; round += 1) {
      const target = join(space.dir, `全部-${round}.png`);
      await exportAs(app, space, "png", "all", target);
      const header = readFileSync(target).subarray(16, 24);
      const size = { width: header.readUInt32BE(0), height: header.readUInt32BE(4) };
      assert.ok(size.width * size.height > 150e6, `${size.width} × ${size.height} px`);
      const after = processMemory(pid);
      t.diagnostic(`export ${round}, ${size.width} × ${size.height} px: ${after.resident.toFixed(0)} MiB resident (${before.resident.toFixed(0)} before), ${after.anonymous.toFixed(0)} MiB anonymous (${before.anonymous.toFixed(0)} before)`);
      assert.ok(after.anonymous - before.anonymous < 50, `${(after.anonymous - before.anonymous).toFixed(0)} MiB more anonymous memory after export ${round}`);
    }
  } finally {
    await app.quit();
    space.remove();
  }
});

test("a window-manager close during an export waits for it: the program and its document stay", { skip, timeout: 120000 }, async () => {
  const space = workspace("kmind-export-close-");
  const book = join(space.dir, "两页.xmind");
  copyFileSync(join(repoRoot, "tests/fixtures/xmind/json-zen.xmind"), book);
  const app = await launch({ env: space.env, args: [book] });
  try {
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 2`);
    // A changed document, so a close that got through would open the save prompt.
    await app.execAsync(`const { commit } = await import("/editor/state.js");
      commit((map) => { map.nodes[map.rootId].label = "改过"; });`);
    // The hand-over is held for 3 s, so the close surely arrives while the export runs.
    await app.exec(`const original = desktopApp.saveExport.bind(desktopApp);
      desktopApp.saveExport = (request) => new Promise((resolve) => setTimeout(resolve, 3000)).then(() => original(request));`);
    space.answer(join(space.dir, "全部.png"));
    await app.click("#exportBtn");
    await app.waitFor(`return !document.getElementById("exportMenu").hidden`);
    await app.click(`#exportMenu [data-export="png"]`);
    await app.waitFor(`return document.getElementById("exportScopeDialog").open`);
    await app.click(`#exportScopeDialog button[value="all"]`);
    await app.waitFor(`return !document.getElementById("exportBusyOverlay").hidden`);
    await display.x11("xdotool", "key", "alt+F4");
    await app.waitFor(`return document.getElementById("toast").textContent === "正在导出，请等待当前导出完成"`);
    assert.equal(await app.exec(`return document.getElementById("exitSaveDialog").open;`), false, "no save prompt");
    await app.waitFor(`return document.getElementById("exportBusyOverlay").hidden`, { timeout: 60000 });
    assert.ok(existsSync(join(space.dir, "全部.png")), "the export was written");
    assert.ok(app.running(), "the program still runs");
    assert.ok((await app.windowState()).viewable, "the window stays");
    assert.equal(await app.exec(`return document.querySelector("#nodes .mind-node .node-text")?.textContent;`), "改过");
  } finally {
    await app.quit();
  }
});

test("the scope dialog holds real keys and presses in this engine; Escape exports nothing", { skip, timeout: 120000 }, async () => {
  const space = workspace("kmind-export-scope-");
  const app = await launch({ env: space.env });
  try {
    await app.exec(`window.__scopeExports = 0; const original = desktopApp.saveExport.bind(desktopApp);
      desktopApp.saveExport = (request) => { window.__scopeExports += 1; return original(request); };`);
    const before = await editorView(app);
    const topics = () => app.exec(`return document.querySelectorAll("#nodes .mind-node").length;`);
    const drawn = await topics();
    await app.click("#exportBtn");
    await app.waitFor(`return !document.getElementById("exportMenu").hidden`);
    await app.click(`#exportMenu [data-export="png"]`);
    await app.waitFor(`return document.getElementById("exportScopeDialog").open`);
    const inside = () => app.exec(`return document.getElementById("exportScopeDialog").contains(document.activeElement);`);
    await app.waitFor(`return document.getElementById("exportScopeDialog").contains(document.activeElement)`);
    for (const key of ["Tab", "Tab", "Tab", "Tab", "shift+Tab", "shift+Tab"]) {
      await display.x11("xdotool", "key", key);
      assert.equal(await inside(), true, `${key} stays in the dialog`);
    }
    // A press beside the dialog, then editor keys: nothing reaches the map.
    const [x, y] = await app.exec(`return [12, Math.round(innerHeight / 2)];`);
    assert.equal(await app.exec(`return document.elementFromPoint(${x}, ${y})?.id ?? "";`), "exportScopeBackdrop");
    await app.pointer([{ type: "pointerMove", x, y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
    for (const key of ["Insert", "Delete", "BackSpace", "ctrl+z", "a", "F2"]) await display.x11("xdotool", "key", key);
    assert.equal(await app.exec(`return document.getElementById("exportScopeDialog").open;`), true);
    const during = await editorView(app);
    assert.deepEqual([during.history, during.selected], [before.history, before.selected]);
    assert.equal(await topics(), drawn);
    await display.x11("xdotool", "key", "Escape");
    await app.waitFor(`return !document.getElementById("exportScopeDialog").open && document.getElementById("exportScopeBackdrop").hidden`);
    assert.equal(await inside(), false);
    assert.equal(await app.exec(`return window.__scopeExports;`), 0);
    assert.equal(await app.exec(`return document.getElementById("exportBusyOverlay").hidden;`), true);
  } finally {
    await app.quit();
    space.remove();
  }
});

// The all-canvases export lays each canvas out from the sizes the editor measures, without
// drawing it on screen: each section must be the SVG that drawing that canvas gives.
test("each canvas of an all-canvases SVG is the canvas as drawn on screen, also a second time", { skip, timeout: 300000 }, async () => {
  const space = workspace("kmind-export-canvases-");
  const app = await launch({ env: space.env });
  const file = (name) => join(space.dir, name);
  try {
    await app.execAsync(`const { applyImportedProject } = await import("/editor/state.js");
      const picture = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEklEQVR4nGP4z8DwnxGIGRgYABW6Af+5B4fVAAAAAElFTkSuQmCC";
      const map = (tag, layout, lineStyle, extra) => {
        const nodes = { r: { id: "r", parentId: null, label: tag + " 中心", children: [] } };
        const add = (id, parentId, fields) => {
          nodes[id] = { id, parentId, children: [], ...fields };
          nodes[parentId].children.push(id);
        };
        // Labels the engine breaks where the estimate does not: words, long runs, line feeds.
        add("a", "r", { label: "Quarterly planning review with stakeholders 季度计划评审", markers: [{ group: "priority", id: "p1" }] });
        add("b", "r", { label: "第一行\\n第二行很长很长很长很长很长很长很长很长的文字", note: "备注", link: "https://example.com" });
        add("c", "r", { label: "supercalifragilisticexpialidocious-and-more-words", bold: true, fontSize: 20 });
        for (let i = 0; i < 12; i += 1) add("d" + i, i % 2 ? "a" : "b", { label: tag + " 子主题 " + i + (i % 3 ? "" : " 需要换行的较长文字内容 with words") });
        Object.assign(nodes, extra(nodes, add));
        return { version: 1, title: tag, layout, lineStyle, rootId: "r", nodes,
          summaries: [{ id: "s1", nodeIds: ["d1", "d3"], label: "概要 summary text" }] };
      };
      applyImportedProject({ version: 2, activeCanvasId: "c1", canvases: [
        { id: "c0", name: "平衡", map: map("甲", "balanced", "curve", () => ({})) },
        { id: "c1", name: "组织", map: map("乙", "org", "elbow", () => ({})) },
        { id: "c2", name: "图片", map: map("丙", "right", "straight", (nodes, add) => { add("p", "c", { label: "带图片的主题", image: { src: picture, type: "image/png", name: "小.png", width: 120, height: 80 } }); return {}; }) },
      ] }, "三画布.kmind");`);
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 3`);

    await exportAs(app, space, "svg", "all", file("全部-1.svg"));
    const before = await editorView(app);
    const sections = [];
    for (let i = 1; i <= 3; i += 1) {
      await app.click(`#canvasTabList .canvas-tab:nth-child(${i})`);
      await app.waitFor(`return document.querySelector("#canvasTabList .canvas-tab:nth-child(${i})").getAttribute("aria-selected") === "true"
        && [...document.querySelectorAll("#nodes img")].every((image) => image.complete)`);
      await exportAs(app, space, "svg", "current", file(`画布-${i}.svg`));
      const text = readFileSync(file(`画布-${i}.svg`), "utf8");
      sections.push(text.slice(text.indexOf(">") + 1, text.lastIndexOf("</svg>")));
    }
    // Once every canvas has been shown, its sizes are the ones kept from that drawing.
    await app.click("#canvasTabList .canvas-tab:nth-child(2)");
    await exportAs(app, space, "svg", "all", file("全部-2.svg"));
    for (const name of ["全部-1.svg", "全部-2.svg"]) {
      const combined = readFileSync(file(name), "utf8");
      sections.forEach((section, i) => assert.ok(combined.includes(`>${section}</g>`), `${name}: canvas ${i + 1} as drawn on screen`));
    }
    assert.equal(before.active, "c1");
  } finally {
    await app.quit();
    space.remove();
  }
});

// A canvas of the central topic and one free topic at `at`, both of a fixed width, so the
// drawing's size does not hang on the fonts.
const edgeCanvas = (id, name, at) => ({
  id,
  name,
  map: {
    version: 1, title: name, rootId: "r",
    nodes: {
      r: { id: "r", parentId: null, label: "中心", width: 151, children: ["f"] },
      f: { id: "f", parentId: "r", label: "自由", width: 97, free: true, freePosition: at, children: [] },
    },
  },
});

// The RGB bytes of the last row and of the last column of a picture, and, for a PNG, the
// lowest alpha along them. PNGs are read here: ImageMagick's policy refuses 16,384 px.
function edgesOf(path) {
  if (path.endsWith(".png")) {
    const { width, height, channels, pixels } = decodePng(readFileSync(path));
    const at = (x, y) => pixels.subarray((y * width + x) * channels, (y * width + x + 1) * channels);
    const row = [...Array(width).keys()].map((x) => at(x, height - 1));
    const column = [...Array(height).keys()].map((y) => at(width - 1, y));
    const rgb = (list) => list.flatMap((pixel) => [...pixel.subarray(0, 3)]);
    const alpha = channels === 4 ? Math.min(...row.concat(column).map((pixel) => pixel[3])) : null;
    return { size: { width, height }, "last row": rgb(row), "last column": rgb(column), alpha };
  }
  const size = pictureSize(path);
  const extract = (w, h, x, y) =>
    [...execFileSync("stream", ["-map", "rgb", "-storage-type", "char", "-extract", `${w}x${h}+${x}+${y}`, path, "-"])];
  return { size, "last row": extract(size.width, 1, 0, size.height - 1), "last column": extract(1, size.height, size.width - 1, 0), alpha: null };
}

// The raster is a whole number of pixels: the partly covered last row and column must be as
// white (and a PNG's as opaque) as the rest of the paper around the map.
test("the last row and column of JPG, PDF and PNG pictures of fractional size are opaque white", { skip, timeout: 300000 }, async () => {
  const space = workspace("kmind-export-edges-");
  const source = join(space.dir, "边缘.kmind");
  // Small: 2.4 and 2.2 times its size are fractional; wide and tall: capped at 16,384 px.
  writeFileSync(source, JSON.stringify({
    version: 2,
    activeCanvasId: "small",
    canvases: [edgeCanvas("small", "小", { x: 400, y: 300 }), edgeCanvas("wide", "宽", { x: 9000, y: 0 }), edgeCanvas("tall", "高", { x: 0, y: 9000 })],
  }));
  const app = await launch({ env: space.env, args: [source] });
  const file = (name) => join(space.dir, name);
  const faults = [];
  // `drawing`: the SVG's size; `scale`: the one the raster was planned at, a fractional size.
  const checkEdges = (name, path, drawing, scale) => {
    const edges = edgesOf(path);
    assert.deepEqual(edges.size, scaled(drawing, scale), `${name}: its size`);
    assert.ok((drawing.width * scale) % 1 > 0 || (drawing.height * scale) % 1 > 0, `${name}: ${drawing.width} × ${drawing.height} at ${scale} is fractional`);
    for (const edge of ["last row", "last column"]) {
      const darkest = Math.min(...edges[edge]);
      if (darkest < 250) faults.push(`${name}: ${edge} down to ${darkest}`);
    }
    if (path.endsWith(".png")) {
      if (edges.alpha === null) faults.push(`${name}: no alpha`);
      else if (edges.alpha < 255) faults.push(`${name}: an edge's alpha down to ${edges.alpha}`);
    }
  };
  try {
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 3`);
    await exportAs(app, space, "svg", "current", file("小.svg"));
    const small = svgSize(file("小.svg"));
    assert.ok([2.4, 2.2].every((scale) => (small.width * scale) % 1 > 0 && (small.height * scale) % 1 > 0), `small: ${small.width} × ${small.height}`);
    await exportAs(app, space, "jpg", "current", file("小.jpg"));
    checkEdges("JPG", file("小.jpg"), small, 2.4);
    await exportAs(app, space, "pdf", "current", file("小.pdf"));
    run("pdfimages", "-j", file("小.pdf"), file("page"));
    checkEdges("PDF picture", file("page-000.jpg"), small, 2.2);
    for (const [i, name] of [[2, "宽"], [3, "高"]]) {
      await app.click(`#canvasTabList .canvas-tab:nth-child(${i})`);
      await app.waitFor(`return document.querySelector("#canvasTabList .canvas-tab:nth-child(${i})").getAttribute("aria-selected") === "true"`);
      await exportAs(app, space, "svg", "current", file(`${name}.svg`));
      const size = svgSize(file(`${name}.svg`));
      await exportAs(app, space, "png", "current", file(`${name}.png`));
      checkEdges(`${name} PNG`, file(`${name}.png`), size, 16384 / Math.max(size.width, size.height));
    }
    assert.deepEqual(faults, []);
  } finally {
    await app.quit();
  }
  space.remove();
});
