// Project search, the outline view and the help dialog in the real program (WebKitGTK).
// KMIND_SCREENSHOT_DIR keeps a screenshot of each.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, repoRoot, startDisplay, launchApp } from "./driver.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const ENTER = "\uE007";
const ESCAPE = "\uE00C";
const ARROW_UP = "\uE013";

async function launchWorkbook() {
  const space = workspace("kmind-side-views-");
  const book = join(space.dir, "两页.xmind");
  copyFileSync(join(repoRoot, "tests/fixtures/xmind/json-zen.xmind"), book);
  const app = await launchApp({ display, env: space.env, args: [book] });
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
  await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 2`);
  return { app, space };
}
const shot = async (app, name) => {
  if (process.env.KMIND_SCREENSHOT_DIR) writeFileSync(join(process.env.KMIND_SCREENSHOT_DIR, name), await app.screenshot());
};
const editorState = (app) =>
  app.execAsync(`const { state } = await import("/editor/state.js");
    return { active: state.canvases.findIndex((c) => c.id === state.activeCanvasId), selected: [...state.selectedIds],
      root: state.data.rootId, history: state.history.length, dirty: state.isDirty };`);

test("search a two-canvas workbook for a word on the second canvas and open the hit", { skip }, async () => {
  const { app, space } = await launchWorkbook();
  try {
    await app.click("#searchBtn");
    await app.waitFor(`return document.activeElement && document.activeElement.id === "projectSearchInput"`);
    await app.keys("ANOTHER");
    await app.waitFor(`return document.querySelectorAll(".project-search-result").length > 0`);
    const rows = await app.exec(`return [document.getElementById("projectSearchSummary").textContent,
      ...[...document.querySelectorAll(".project-search-result")].map((r) => [...r.children].map((c) => c.textContent).join("|"))];`);
    assert.deepEqual(rows, ["第 1 个结果，共 1 个结果", "another sheet|Map 2|another sheet"]);
    const listed = await editorState(app);
    assert.equal(listed.active, 0, "listing opens nothing");
    await app.click("#project-search-result-0");
    await app.waitFor(`return document.querySelector("#nodes .mind-node.selected .node-text")?.textContent === "another sheet"`);
    const after = await editorState(app);
    assert.deepEqual([after.active, after.selected, after.history, after.dirty], [1, [after.root], 0, listed.dirty]);
    assert.deepEqual(
      await app.exec(`return [...document.querySelectorAll("#canvasTabList .canvas-tab")].map((t) => t.getAttribute("aria-selected"));`),
      ["false", "true"],
    );
    await shot(app, "search-hit.png");
  } finally {
    await app.quit();
    space.remove();
  }
});

test("rename a topic in the outline and see the canvas change; open help and close it with Escape", { skip }, async () => {
  const { app, space } = await launchWorkbook();
  try {
    await app.click("#outlineBtn");
    await app.waitFor(`return !document.getElementById("outlinePanel").hidden && document.querySelectorAll("#outlineTree .outline-row").length > 1`);
    const id = await app.exec(`return document.querySelectorAll("#outlineTree .outline-row")[1].dataset.id;`);
    const before = await app.exec(`return document.querySelector('#nodes .mind-node[data-id="${id}"] .node-text').textContent;`);
    await app.click(`#outlineTree .outline-row[data-id="${id}"] .outline-label`);
    await app.waitFor(`return document.activeElement && document.activeElement.classList.contains("outline-editor")`);
    await app.keys(" 改名");
    await shot(app, "outline-editing.png");
    await app.keys(ENTER);
    await app.waitFor(`return document.querySelector('#outlineTree .outline-row[data-id="${id}"] .outline-label')?.textContent === ${JSON.stringify(`${before} 改名`)}`);
    await shot(app, "outline-renamed.png");
    await app.click("#closeOutlineBtn");
    await app.waitFor(`return document.querySelector('#nodes .mind-node[data-id="${id}"] .node-text')?.textContent === ${JSON.stringify(`${before} 改名`)}`);
    const after = await editorState(app);
    assert.deepEqual([after.history, after.dirty, after.selected], [1, true, [id]]);

    // Help over an open search panel: the first Escape closes the dialog only.
    await app.click("#searchBtn");
    await app.click("#helpBtn");
    await app.waitFor(`return document.getElementById("helpDialog").open && document.querySelectorAll(".help-shortcut-row").length === 24`);
    await shot(app, "help.png");
    await app.keys(ESCAPE);
    await app.waitFor(`return !document.getElementById("helpDialog").open`);
    assert.equal(await app.exec(`return document.getElementById("searchPanel").hidden;`), false, "the search panel stays");
    await app.keys(ESCAPE);
    await app.waitFor(`return document.getElementById("searchPanel").hidden`);
  } finally {
    await app.quit();
    space.remove();
  }
});

// WebKitGTK's search field keeps Escape to itself; the help dialog must still close from it.
test("Escape in the help filter closes the dialog, with text or without, and only the dialog", { skip }, async () => {
  const app = await launchApp({ display });
  try {
    await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
    await app.click("#searchBtn");
    for (const typed of ["ctrl s", ""]) {
      await app.click("#helpBtn");
      await app.waitFor(`return document.getElementById("helpDialog").open`);
      await app.click("#helpSearchInput");
      await app.waitFor(`return document.activeElement && document.activeElement.id === "helpSearchInput"`);
      if (typed) {
        await app.keys(typed);
        await app.waitFor(`return document.querySelectorAll(".help-shortcut-row").length === 2`);
      }
      await app.keys(ESCAPE);
      await app.waitFor(`return !document.getElementById("helpDialog").open`, { timeout: 3000 });
      assert.equal(await app.exec(`return document.getElementById("searchPanel").hidden;`), false, `the search panel stays (filter "${typed}")`);
    }
  } finally {
    await app.quit();
  }
});

// 3,011 topics: 30 main branches of 99 topics each, and two free trees of five (fewer
// branches make a smaller map).
function bigDocument(branches = 30) {
  const nodes = { r: { id: "r", parentId: null, label: "中心", children: [] } };
  const add = (id, parentId, extra = {}) => {
    nodes[id] = { id, parentId, label: `主题 ${id}`, children: [], ...extra };
    nodes[parentId].children.push(id);
  };
  for (let b = 0; b < branches; b += 1) {
    add(`b${b}`, "r", { side: b % 2 ? "left" : "right" });
    for (let i = 0; i < 99; i += 1) add(`b${b}-${i}`, `b${b}`);
  }
  for (const f of ["f1", "f2"]) {
    add(f, "r", { free: true, x: 900, y: f === "f1" ? 300 : 600 });
    for (let i = 0; i < 4; i += 1) add(`${f}-${i}`, f);
  }
  const map = { version: 1, title: "大", rootId: "r", layout: "balanced", nodes, summaries: [] };
  return JSON.stringify({ version: 2, activeCanvasId: "c1", canvases: [{ id: "c1", name: "一", map }] });
}

test("the outline of 3,011 topics scrolls through the right rows; a topic selected on the canvas shows in it", { skip }, async () => {
  const space = workspace("kmind-big-outline-");
  const file = join(space.dir, "大.kmind");
  writeFileSync(file, bigDocument());
  const app = await launchApp({ display, env: space.env, args: [file] });
  try {
    await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
    await app.waitFor(`return document.querySelectorAll("#nodes .mind-node").length > 3000`, { timeout: 30000 });
    await app.click("#outlineBtn");
    await app.waitFor(`return document.querySelectorAll("#outlineTree .outline-row").length > 10`);
    // Every row's place in the full list, from a full build beside it (hidden).
    await app.execAsync(`const { setupOutline } = await import("/outline/outline-view.js");
      const { state } = await import("/editor/state.js");
      const panel = document.createElement("aside");
      panel.className = "outline-panel";
      panel.style.cssText = "position:fixed;inset:0;visibility:hidden";
      panel.innerHTML = '<div class="outline-tree"></div>';
      document.body.append(panel);
      const tree = panel.firstChild;
      const doc = { getElementById: (id) => (id === "outlineTree" ? tree : null), createElement: (n) => document.createElement(n), createDocumentFragment: () => document.createDocumentFragment() };
      setupOutline({ state, doc, actions: {}, windowAbove: Infinity }).renderOutline();
      const base = tree.getBoundingClientRect().top;
      window.fullOutline = { height: tree.scrollHeight, ids: [...tree.children].map((row) => row.dataset.id), tops: [...tree.children].map((row) => row.getBoundingClientRect().top - base) };
      panel.remove();
      return true;`);
    const look = `const tree = document.getElementById("outlineTree");
      const box = tree.getBoundingClientRect();
      const full = window.fullOutline;
      const heights = [20, box.height / 2, box.height - 40];
      const shown = heights.map((y) => document.elementFromPoint(box.left + box.width / 2, box.top + y)?.closest(".outline-row")?.dataset.id ?? null);
      const expected = heights.map((y) => {
        const at = tree.scrollTop + y;
        const k = full.tops.findLastIndex((top) => top <= at);
        return at < full.tops[k] + 32 ? full.ids[k] : null;
      });
      return { built: tree.querySelectorAll(".outline-row").length, height: tree.scrollHeight, full: full.height, shown, expected, scrollTop: tree.scrollTop };`;
    for (const fraction of [0, 0.42, 1, 0.7]) {
      await app.exec(`const tree = document.getElementById("outlineTree"); tree.scrollTop = ${fraction} * (tree.scrollHeight - tree.clientHeight); return true;`);
      await app.waitFor(`return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`);
      const view = await app.exec(look);
      assert.equal(view.height, view.full, `scroll range at ${fraction}`);
      assert.ok(view.built < 200, `${view.built} rows built`);
      assert.deepEqual(view.shown, view.expected, `rows shown at ${fraction}`);
      assert.ok(view.shown.every((id) => id !== null), `rows fill the view at ${fraction}`);
    }
    await shot(app, "outline-big-scrolled.png");

    // Back on the canvas, a far topic is selected (through a search hit); the outline shows its row.
    await app.click("#outlineBtn");
    await app.click("#searchBtn");
    await app.keys("主题 f2-3");
    await app.waitFor(`return document.querySelectorAll(".project-search-result").length === 1`);
    await app.click("#project-search-result-0");
    await app.waitFor(`return document.querySelector('#nodes .mind-node.selected')?.dataset.id === "f2-3"`);
    await app.click("#outlineBtn");
    await app.waitFor(`const tree = document.getElementById("outlineTree");
      const row = tree.querySelector('.outline-row[data-id="f2-3"]');
      if (!row || !tree.clientHeight) return false;
      const box = row.getBoundingClientRect();
      return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest(".outline-row") === row;`);
    assert.equal(await app.exec(`return document.querySelector('#outlineTree .outline-row[data-id="f2-3"]').getAttribute("aria-selected");`), "true");
    await shot(app, "outline-big-selected.png");

    // Keys on a focused row reach the editor's shortcuts: the selection moves, its row follows.
    await app.exec(`document.querySelector('#outlineTree .outline-row[data-id="f2-3"]').focus(); return true;`);
    await app.keys(ARROW_UP);
    await app.waitFor(`return document.querySelector("#outlineTree .outline-row.selected")?.dataset.id !== "f2-3"`);
    // Read once the list has stopped moving (a key's own scrolling is animated).
    await app.waitFor(`const tree = document.getElementById("outlineTree");
      const at = tree.scrollTop;
      return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => r(tree.scrollTop === at)))));`);
    const moved = await app.execAsync(`const { state } = await import("/editor/state.js");
      const row = document.querySelector("#outlineTree .outline-row.selected");
      const tree = document.getElementById("outlineTree").getBoundingClientRect();
      const box = row.getBoundingClientRect();
      return [row.dataset.id === state.selectedId, box.top >= tree.top && box.bottom <= tree.bottom, document.activeElement.dataset.id];`);
    assert.deepEqual(moved, [true, true, "f2-3"], "selected row in view; the focus stays on the rebuilt row");
  } finally {
    await app.quit();
    space.remove();
  }
});

// The canvas as it stands beside a fresh drawing of the same state in the same world: each
// topic as placed in the world (its group's offset added to its own place: kept and fresh
// drawings may split a place differently), the places and heights, the connectors and their
// box, and each group's topics with its box's far corner (the near one is the group's
// offset); and whether a boxed group clips a topic it holds.
const CANVAS_BESIDE_FRESH = `
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await frames();
  const { state } = await import("/editor/state.js");
  const { createCanvasRenderer } = await import("/canvas/renderer.js");
  const { createTextMeasurer } = await import("/canvas/text-measure.js");
  const world = document.getElementById("world");
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  const layer = document.createElement("div");
  layer.className = "nodes-layer";
  world.append(svg, layer);
  const fresh = { ...state, positions: new Map(), measuredNodeHeights: new Map() };
  createCanvasRenderer({ state: fresh, dom: { nodes: layer, connections: svg }, measure: createTextMeasurer().measure }).render();
  await frames();
  const offset = (group) => [parseFloat(group.style.left) || 0, parseFloat(group.style.top) || 0];
  const placed = (el) => {
    const clone = el.cloneNode(true);
    const [gx, gy] = offset(el.parentNode);
    clone.style.left = (parseFloat(el.style.left) + gx) + "px";
    clone.style.top = (parseFloat(el.style.top) + gy) + "px";
    return clone.outerHTML;
  };
  const topics = (root) => [...root.querySelectorAll(".mind-node")].map(placed);
  const groups = (root) => [...root.querySelectorAll(":scope > .topic-group")].map((group) => {
    const [gx, gy] = offset(group);
    const ids = [...group.children].map((el) => el.dataset.id);
    return group.classList.contains("boxed") ? [ids.join(" "), gx + group.offsetWidth, gy + group.offsetHeight].join("|") : ids.join(" ") + "|unboxed";
  });
  const connectors = (el) => [el.getAttribute("viewBox"), el.style.left, el.style.top, el.innerHTML].join("|");
  const scale = state.transform.scale;
  const origin = world.getBoundingClientRect();
  const clipped = [];
  for (const group of document.querySelectorAll("#nodes > .topic-group.boxed")) {
    const [gx, gy] = offset(group);
    for (const el of group.children) {
      const r = el.getBoundingClientRect();
      const [left, top] = [(r.left - origin.left) / scale, (r.top - origin.top) / scale];
      const [right, bottom] = [(r.right - origin.left) / scale, (r.bottom - origin.top) / scale];
      if (left < gx || top < gy || right > gx + group.offsetWidth || bottom > gy + group.offsetHeight) clipped.push(el.dataset.id);
    }
  }
  const page = document.getElementById("nodes");
  const shownTopics = topics(page);
  const freshTopics = topics(layer);
  const result = {
    misplaced: shownTopics.filter((html, i) => html !== freshTopics[i]).length,
    topics: shownTopics.length === freshTopics.length,
    positions: JSON.stringify([...state.positions]) === JSON.stringify([...fresh.positions]),
    heights: JSON.stringify([...state.measuredNodeHeights]) === JSON.stringify([...fresh.measuredNodeHeights]),
    connectors: connectors(document.getElementById("connections")) === connectors(svg),
    groups: JSON.stringify(groups(page)) === JSON.stringify(groups(layer)),
    boxed: [page.querySelectorAll(":scope > .topic-group.boxed").length, page.querySelectorAll(":scope > .topic-group").length],
    clipped,
  };
  svg.remove();
  layer.remove();
  return result;`;

const SHIFT = "\uE008";
const CONTROL = "\uE009";
// Replaces the text of the focused editor with `lines` (Ctrl+A, then the lines typed with
// Shift+Enter between them) and commits it with Enter.
async function retype(app, lines) {
  const key = (value) => [{ type: "keyDown", value }, { type: "keyUp", value }];
  const actions = [{ type: "keyDown", value: CONTROL }, ...key("a"), { type: "keyUp", value: CONTROL }];
  lines.forEach((line, i) => {
    if (i > 0) actions.push({ type: "keyDown", value: SHIFT }, ...key(ENTER), { type: "keyUp", value: SHIFT });
    for (const ch of line) actions.push(...key(ch));
  });
  actions.push(...key(ENTER));
  await app.request("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}

test("renames in the outline of 1,011 topics: the canvas shown after it equals a fresh drawing, boxes included", { skip }, async () => {
  const space = workspace("kmind-outline-canvas-");
  const file = join(space.dir, "千.kmind");
  writeFileSync(file, bigDocument(10));
  const app = await launchApp({ display, env: space.env, args: [file] });
  try {
    await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized, { timeout: 10000 });
    await app.waitFor(`return document.querySelectorAll("#nodes .mind-node").length === 1011`, { timeout: 30000 });
    const same = (result) => ({ misplaced: 0, topics: true, positions: true, heights: true, connectors: true, groups: true, boxed: [result.boxed[1], result.boxed[1]], clipped: [] });
    const before = await app.execAsync(CANVAS_BESIDE_FRESH);
    assert.deepEqual(before, same(before), "the canvas as opened beside a fresh drawing");
    await app.click("#outlineBtn");
    await app.waitFor(`return document.querySelectorAll("#outlineTree .outline-row").length > 10`);
    const renames = [
      ["b0-2", ["一个很长的主题名称，在画布上要折成好几行才能放得下，用来检查改名之后的高度"]],
      ["b0-8", ["第一行", "第二行", "第三行", "第四行"]],
    ];
    for (const [id, lines] of renames) {
      await app.click(`#outlineTree .outline-row[data-id="${id}"] .outline-label`);
      await app.waitFor(`return document.activeElement && document.activeElement.classList.contains("outline-editor")`);
      await retype(app, lines);
      await app.waitFor(`return document.querySelector('#outlineTree .outline-row[data-id="${id}"] .outline-label')?.textContent === ${JSON.stringify(lines.join("\n"))}`);
    }
    await app.click("#closeOutlineBtn");
    await app.waitFor(`return document.getElementById("outlinePanel").hidden`);
    const after = await app.execAsync(CANVAS_BESIDE_FRESH);
    assert.deepEqual(after, same(after), "the canvas after the outline beside a fresh drawing");
    const heights = await app.execAsync(`const { state } = await import("/editor/state.js");
      return ["b0-2", "b0-8", "b0-3"].map((id) => [state.measuredNodeHeights.get(id), document.getElementById("mind-node-" + id).offsetHeight]);`);
    for (const [measured, drawn] of heights) assert.equal(measured, drawn);
    assert.ok(heights[1][0] > 2 * heights[2][0], `four lines measured ${heights[1][0]}, one line ${heights[2][0]}`);
    await shot(app, "outline-renamed-canvas.png");
  } finally {
    await app.quit();
    space.remove();
  }
});

// 30 topics: the central one and 29 main branches "主题 1" … "主题 29".
function thirtyTopics() {
  const nodes = { r: { id: "r", parentId: null, label: "中心", children: [] } };
  for (let i = 1; i < 30; i += 1) {
    nodes[`t${i}`] = { id: `t${i}`, parentId: "r", label: `主题 ${i}`, side: i % 2 ? "right" : "left", children: [] };
    nodes.r.children.push(`t${i}`);
  }
  const map = { version: 1, title: "三十", rootId: "r", layout: "balanced", nodes, summaries: [] };
  return JSON.stringify({ version: 2, activeCanvasId: "c1", canvases: [{ id: "c1", name: "一", map }] });
}

const TAB = "\uE004";
const F2 = "\uE032";
const FRAMES = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
// The topics, the undo stack and the editors as they stand once the frames asked for have come.
const OUTLINE_EDITING = `${FRAMES}
  const { state } = await import("/editor/state.js");
  const editor = document.activeElement?.classList.contains("outline-editor") ? document.activeElement : null;
  const { nodes } = state.data;
  return {
    history: state.history.length,
    children: Object.fromEntries(Object.values(nodes).filter((n) => n.children.length).map((n) => [n.label, n.children.map((id) => nodes[id].label)])),
    row: editor ? [editor.closest(".outline-row").dataset.id, editor.value, editor.selectionStart, editor.selectionEnd] : null,
    canvasEditors: document.querySelectorAll(".inline-editor").length,
  };`;

// Runs `steps(app)` on the program opened on the 30 topics with the outline shown.
async function withThirtyTopics(steps) {
  const space = workspace("kmind-outline-keys-");
  const file = join(space.dir, "三十.kmind");
  writeFileSync(file, thirtyTopics());
  const app = await launchApp({ display, env: space.env, args: [file] });
  // Real X keys go to the window that has the input focus.
  await app.waitForWindow((state) => state.viewable && !state.shaped && state.maximized && state.focused, { timeout: 10000 });
  await app.waitFor(`return document.querySelectorAll("#nodes .mind-node").length === 30`, { timeout: 20000 });
  await app.click("#outlineBtn");
  await app.waitFor(`return document.querySelectorAll("#outlineTree .outline-row").length === 30`);
  app.read = () => app.execAsync(OUTLINE_EDITING);
  // A click on the row beside its text (which would start a rename).
  app.clickRow = async (id) => {
    await app.click(`#outlineTree .outline-row[data-id="${id}"]`);
    await app.waitFor(`return document.querySelector("#outlineTree .outline-row.selected")?.dataset.id === ${JSON.stringify(id)}`);
    await app.execAsync(FRAMES);
  };
  // One key at a time, the page's frames coming between them, as a person types.
  app.type = async (text) => {
    for (const ch of text) {
      await app.keys(ch);
      await app.execAsync(FRAMES);
    }
  };
  try {
    await steps(app);
  } finally {
    await app.quit();
    space.remove();
  }
}

test("typed on an outline row of 30 topics, a word renames the topic in its row, in one undo step", { skip }, () =>
  withThirtyTopics(async (app) => {
    await app.clickRow("t5");
    await app.type("hello");
    assert.deepEqual((await app.read()).row, ["t5", "hello", 5, 5], "the row's editor holds the word, the caret after it");
    await app.type(ENTER);
    let view = await app.read();
    assert.deepEqual([view.history, view.children["中心"][4], view.row, view.canvasEditors], [1, "hello", null, 0]);
    assert.equal(await app.exec(`return document.querySelector('#outlineTree .outline-row[data-id="t5"] .outline-label').textContent;`), "hello");
    // The same as fast as X delivers keys.
    await app.clickRow("t6");
    await display.x11("xdotool", "type", "--delay", "0", "world");
    await display.x11("xdotool", "key", "Return");
    await app.waitFor(`return document.querySelector('#outlineTree .outline-row[data-id="t6"] .outline-label')?.textContent === "world"`);
    view = await app.read();
    assert.deepEqual([view.history, view.children["中心"][5], view.row, view.canvasEditors], [2, "world", null, 0]);
    await app.click("#closeOutlineBtn");
    await app.waitFor(`return ["t5", "t6"].map((id) => document.querySelector(\`#nodes .mind-node[data-id="\${id}"] .node-text\`)?.textContent).join() === "hello,world"`);
  }));

test("F2, Tab and Enter on an outline row edit the topic, or the added one, in its row", { skip }, () =>
  withThirtyTopics(async (app) => {
    const cases = [
      // [row, key, the row edited, its starting text, what is typed, the children after]
      ["t7", F2, "t7", "主题 7", "七", (c) => c["中心"][6] === "七"],
      ["t8", TAB, null, "新主题", "子", (c) => JSON.stringify(c["主题 8"]) === '["子"]'],
      ["t9", ENTER, null, "新主题", "邻", (c) => c["中心"][9] === "邻"],
    ];
    let history = 0;
    for (const [id, key, edited, start, typed, placed] of cases) {
      await app.clickRow(id);
      await app.type(key);
      const open = await app.read();
      assert.ok(open.row, `${id}: a row editor after the key`);
      if (edited) assert.equal(open.row[0], edited);
      else assert.notEqual(open.row[0], id, `${id}: the added topic's row`);
      assert.deepEqual([open.row.slice(1), open.canvasEditors], [[start, 0, start.length], 0], `${id}: the whole text selected`);
      if (key === TAB) await shot(app, "outline-added-child.png");
      await app.type(`${typed}${ENTER}`);
      const view = await app.read();
      history += key === F2 ? 1 : 2;
      assert.ok(placed(view.children), `${id}: ${JSON.stringify(view.children)}`);
      assert.deepEqual([view.history, view.row, view.canvasEditors], [history, null, 0], id);
    }
  }));

// The frames are held while the keys come: the new topic's editor cannot open before all of
// them have been pressed, so they are its own, in order, however late it opens.
test("keys pressed on an outline row before the added topic's row editor opens land in it, in order", { skip }, () =>
  withThirtyTopics(async (app) => {
    await app.clickRow("t5");
    await app.exec(`const frame = window.requestAnimationFrame.bind(window);
      window.heldFrames = { frame, callbacks: [], keys: 0 };
      window.requestAnimationFrame = (callback) => window.heldFrames.callbacks.push(callback);
      addEventListener("keydown", () => (window.heldFrames.keys += 1), true);
      return true;`);
    const keys = `${TAB}abc${ENTER}${ENTER}de`;
    await app.keys(keys);
    await app.waitFor(`return window.heldFrames.keys === ${keys.length}`);
    await app.exec(`const { frame, callbacks } = window.heldFrames;
      window.requestAnimationFrame = frame;
      callbacks.forEach((callback) => frame(callback));
      return true;`);
    let view = await app.read();
    assert.deepEqual([view.row?.[1], view.canvasEditors, view.children["主题 5"]], ["de", 0, ["abc", "新主题"]]);
    // Typed once it is open, the rest joins it.
    await app.type(`f${ENTER}`);
    view = await app.read();
    assert.deepEqual([view.children["主题 5"], view.history, view.row], [["abc", "def"], 4, null]);
  }));
