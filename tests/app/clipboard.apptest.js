// The topic clipboard in the real program (WebKitGTK) on a real X clipboard: between two
// windows of the program, out to a plain-text field, and in from another program, where the
// engine shows the paste event less than the clipboard holds.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFile } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { deflateSync } from "node:zlib";
import { appAvailable, launchApp, repoRoot, startDisplay } from "./driver.js";
import { chord } from "./page-actions.js";

const tool = process.env.KMIND_CLIPBOARD_TOOL || join(repoRoot, "build/kmind_clipboard");
const skip = !appAvailable() ? "needs build/kmind-test, WebKitWebDriver and Xvfb" : !existsSync(tool) && "needs build/kmind_clipboard";
const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const frames = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";

// A 3 x 2 red PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEklEQVR4nGP4z8AARCDwHwKAAB8WAvyjAqQmAAAAAElFTkSuQmCC",
  "base64",
);

let display, dir, first, second;
before(async () => {
  if (skip) return;
  display = await startDisplay();
  dir = mkdtempSync(join(tmpdir(), "kmind-clip-"));
  [first, second] = [await settledApp(), await settledApp()];
});
after(async () => {
  await first?.quit();
  await second?.quit();
  await display?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function settledApp() {
  const app = await launchApp({ display });
  await app.waitForStartup(display);
  return app;
}

const env = () => ({ ...process.env, DISPLAY: display.display });
const clipboardGet = (type) => run(tool, ["get", type], { env: env(), encoding: "buffer" }).then((r) => r.stdout);

/**
 * Another program owning the clipboard with these flavours ("text" for plain text; null
 * content lists the type and refuses it).
 */
async function otherProgramCopies(flavours) {
  const pairs = Object.entries(flavours).map(([type, content], index) => {
    if (content === null) return `${type}=`;
    const file = join(dir, `flavour-${index}`);
    writeFileSync(file, content);
    return `${type}=${file}`;
  });
  const owner = spawn(tool, ["set", ...pairs], { env: env(), stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((resolve, reject) => {
    owner.stdout.once("data", resolve);
    owner.once("exit", () => reject(new Error("the clipboard owner ended")));
  });
  return owner;
}

/** Installs a document from `outline` lines "label {json}" with two spaces per level. */
function openMap(app, outline) {
  return app.execAsync(
    `const { applyImportedProject } = await import("./editor/state.js");
    const nodes = {}; const stack = [];
    arguments[0].split("\\n").forEach((line, index) => {
      const depth = (line.length - line.trimStart().length) / 2;
      const text = line.trim(); const brace = text.indexOf(" {");
      const label = brace < 0 ? text : text.slice(0, brace);
      const id = index === 0 ? "root" : "t" + index;
      stack.length = depth;
      const parentId = depth ? stack[depth - 1] : null;
      nodes[id] = { id, parentId, label, children: [], ...(brace < 0 ? {} : JSON.parse(text.slice(brace + 1))) };
      if (parentId) nodes[parentId].children.push(id);
      stack.push(id);
    });
    applyImportedProject({ version: 1, title: "t", layout: "balanced", palette: "timeless", templateRevision: 9, templateEdited: true, rootId: "root", nodes, summaries: [] });
    ${frames} ${frames}`,
    outline,
  );
}

/** Clicks a topic (by label) so it is selected and the typing proxy has the focus. */
async function selectTopic(app, label) {
  const [x, y] = await app.exec(
    `const { state } = window.__clip || {};
    const node = [...document.querySelectorAll("#nodes .mind-node")].find((el) => el.querySelector(".node-text")?.textContent === arguments[0]);
    const b = node.getBoundingClientRect();
    return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];`,
    label,
  );
  // Past the double-press window of any earlier press, so this press only selects.
  await sleep(600);
  await app.pointer([{ type: "pointerMove", x, y, duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
  await app.execAsync(frames);
}

const readTree = (app) =>
  app.execAsync(`const { state } = await import("./editor/state.js");
    const map = state.data;
    const walk = (id) => { const n = map.nodes[id]; return { ...n, id: undefined, parentId: undefined, children: n.children.map(walk) }; };
    return { tree: walk(map.rootId), count: Object.keys(map.nodes).length, history: state.history.length,
      toast: document.getElementById("toast").textContent, focus: document.activeElement?.id || document.activeElement?.className };`);

const until = async (app, check, timeout = 5000) => {
  const end = Date.now() + timeout;
  for (;;) {
    const view = await readTree(app);
    if (check(view) || Date.now() > end) return view;
    await sleep(50);
  }
};

test("topics copied in one window paste into another with structure, styles, notes, links and pictures", { skip }, async () => {
  const src = `data:image/png;base64,${PNG.toString("base64")}`;
  await openMap(first, [
    "中心",
    `  方案 {"side":"right","color":"teal","fillColor":"#b9ddd3","bold":true,"note":"第一行\\n第二行","link":"https://example.com/a"}`,
    `    细节 {"italic":true,"fontSize":20,"markers":[{"group":"priority","id":"p1","symbol":"①","color":"#e54d42","label":"优先级 1"}]}`,
    `    图 {"image":{"src":"${src}","type":"image/png","name":"红.png","width":3,"height":2}}`,
    `  其他 {"side":"left"}`,
  ].join("\n"));
  await selectTopic(first, "方案");
  await chord(first, "c");
  let view = await until(first, (v) => v.toast.startsWith("已复制"));
  assert.equal(view.toast, "已复制 3 个主题");

  // What a plain-text field of another program reads: the numbered outline.
  assert.equal(String(await clipboardGet("text")), "方案\t笔记：第一行 第二行\t链接：https://example.com/a\n\t1. 细节 ①\n\t2. 图");
  // The engine re-serialises the HTML for other programs, but the payload attribute stays.
  assert.match(String(await clipboardGet("text/html")), /data-korvel-topic="%7B%22version%22%3A1/);

  await openMap(second, "另一个\n  目标 {\"side\":\"right\"}");
  await selectTopic(second, "目标");
  await chord(second, "v");
  view = await until(second, (v) => v.count === 5);
  assert.equal(view.toast, "已粘贴 3 个主题");
  const [pasted] = view.tree.children[0].children;
  assert.deepEqual(
    [pasted.label, pasted.color, pasted.fillColor, pasted.bold, pasted.note, pasted.link],
    ["方案", "teal", "#b9ddd3", true, "第一行\n第二行", "https://example.com/a"],
  );
  const [detail, image] = pasted.children;
  assert.deepEqual([detail.italic, detail.fontSize, detail.markers[0].symbol, detail.markers[0].color], [true, 20, "①", "#e54d42"]);
  assert.deepEqual(image.image, { src, type: "image/png", name: "红.png", width: 3, height: 2 });
  // One undo step takes the whole paste away.
  await chord(second, "z");
  view = await until(second, (v) => v.count === 2);
  assert.equal(view.count, 2);
});

test("an indented outline copied in another program pastes as topics", { skip }, async () => {
  const owner = await otherProgramCopies({ text: "项目计划\n\t- 需求\n\t\t调研\n\t• 设计\n\n" });
  try {
    await openMap(first, "中心\n  甲 {\"side\":\"right\"}");
    await selectTopic(first, "甲");
    await chord(first, "v");
    const view = await until(first, (v) => v.count === 6);
    const labels = (node) => [node.label, ...node.children.map(labels)];
    assert.deepEqual(labels(view.tree.children[0]), ["甲", ["项目计划", ["需求", ["调研"]], ["设计"]]]);
    assert.equal(view.toast, "已粘贴 4 个主题");
  } finally {
    owner.kill();
  }
});

/** Another program that answers every target with its text, as xclip does. */
async function textEverywhere(text, ...types) {
  const file = join(dir, "echo");
  writeFileSync(file, text);
  const owner = spawn(tool, ["echo", file, ...types], { env: env(), stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((resolve, reject) => {
    owner.stdout.once("data", resolve);
    owner.once("exit", () => reject(new Error("the clipboard owner ended")));
  });
  return owner;
}

test("text from a program that answers every target with its text pastes as topics, said plainly", { skip }, async () => {
  const text = "清单\n\t苹果\n\t香蕉";
  // (a) the owner's targets name only the text; (b) they name the private type as well.
  for (const types of [[], ["application/x-korvel-mindmap", "text/html"]]) {
    const owner = await textEverywhere(text, ...types);
    try {
      await openMap(first, "中心\n  甲 {\"side\":\"right\"}");
      await selectTopic(first, "甲");
      // The window asks for the private flavour only where the owner offers it.
      const read = await first.execAsync("return await window.desktopApp.readTopicClipboard()");
      assert.deepEqual(read, { structured: types.length ? text : null, incomplete: false }, types.join(" "));
      await chord(first, "v");
      const view = await until(first, (v) => v.count === 5);
      const labels = (node) => [node.label, ...node.children.map(labels)];
      assert.deepEqual(labels(view.tree.children[0]), ["甲", ["清单", ["苹果"], ["香蕉"]]], types.join(" "));
      assert.equal(view.toast, "已粘贴 3 个主题", types.join(" "));
    } finally {
      owner.kill();
    }
  }
});

test("a picture copied by another program attaches to the topic; in a text editor the text wins", { skip }, async () => {
  // Text beside the picture: the paste event shows neither in WebKitGTK.
  let owner = await otherProgramCopies({ text: "图片说明", "image/png": PNG });
  try {
    await openMap(first, "中心\n  甲 {\"side\":\"right\"}");
    await selectTopic(first, "甲");
    await chord(first, "v");
    let view = await until(first, (v) => Boolean(v.tree.children[0].image));
    assert.deepEqual(
      { ...view.tree.children[0].image, src: view.tree.children[0].image.src.slice(0, 22) },
      { src: "data:image/png;base64,", type: "image/png", name: "粘贴图片", width: 3, height: 2 },
    );
    assert.deepEqual([view.count, view.toast], [2, "图片已插入主题"]);

    // The topic's text editor is open: the text goes in, the picture stays out.
    await first.keys("\uE032"); // F2
    await first.execAsync(`${frames} const e = document.querySelector(".inline-editor"); e.setSelectionRange(1, 1);`);
    await chord(first, "v");
    await first.waitFor(`return document.querySelector(".inline-editor")?.value === "甲图片说明"`);
    await first.keys("\uE007");
    view = await until(first, (v) => v.tree.children[0].label === "甲图片说明");
    assert.equal(view.tree.children[0].label, "甲图片说明");
  } finally {
    owner.kill();
  }
  // A picture alone, pasted while the topic's editor is open, still reaches the topic.
  owner = await otherProgramCopies({ "image/png": PNG });
  try {
    await openMap(first, "中心\n  乙 {\"side\":\"right\"}");
    await selectTopic(first, "乙");
    await first.keys("\uE032");
    await first.execAsync(frames);
    await chord(first, "v");
    const view = await until(first, (v) => Boolean(v.tree.children[0].image));
    assert.equal(view.tree.children[0].image.type, "image/png");
  } finally {
    owner.kill();
  }
});

test("Ctrl+C in a topic's editor with nothing selected copies its whole text", { skip }, async () => {
  await openMap(second, "中心\n  整段文字 {\"side\":\"right\"}");
  await selectTopic(second, "整段文字");
  await second.keys("\uE032");
  await second.execAsync(`${frames} const e = document.querySelector(".inline-editor"); e.setSelectionRange(2, 2);`);
  await chord(second, "c");
  const end = Date.now() + 3000;
  let text = "";
  while (Date.now() < end && text !== "整段文字") {
    text = String(await clipboardGet("text").catch(() => ""));
    await sleep(50);
  }
  assert.equal(text, "整段文字");
  assert.equal((await readTree(second)).toast, "已复制主题文字，可粘贴为子主题");
});

test("Ctrl+C after a click on blank canvas copies the whole map, free topics included", { skip }, async () => {
  await openMap(second, "中心\n  甲 {\"side\":\"right\"}\n    乙\n  自由 {\"free\":true,\"freePosition\":{\"x\":300,\"y\":260}}");
  const blank = await second.exec(`const b = document.getElementById("canvas").getBoundingClientRect();
    return [Math.round(b.left + 40), Math.round(b.top + 40)];`);
  await second.pointer([{ type: "pointerMove", x: blank[0], y: blank[1], duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
  await second.execAsync(frames);
  const selected = await second.execAsync(`const { state } = await import("./editor/state.js"); return [state.selectedIds.size, document.activeElement?.id || document.activeElement?.tagName];`);
  await chord(second, "c");
  const view = await until(second, (v) => v.toast.startsWith("已复制"));
  assert.equal(view.toast, "已复制 4 个主题", JSON.stringify(selected));
  assert.equal(String(await clipboardGet("text")), "中心\n\t1. 甲\n\t\t1.1. 乙\n\t2. 自由");
});

// A picture of `side` x `side` noise pixels, stored without compression: a large data URL.
function noisePng(side) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, "ascii");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc(side * (side * 3 + 1));
  let seed = 7;
  for (let i = 0; i < raw.length; i += 1) raw[i] = i % (side * 3 + 1) === 0 ? 0 : (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 0 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

test("a large copy keeps everything between windows and gives other programs the outline alone", { skip }, async () => {
  // 2.4 MiB of picture: its data in the payload and in the HTML would pass the size above
  // which the HTML is the list alone.
  const big = `data:image/png;base64,${noisePng(900).toString("base64")}`;
  const small = `data:image/png;base64,${PNG.toString("base64")}`;
  const children = Array.from({ length: 300 }, (_, i) => {
    const extra = i === 0 ? { italic: true, textColor: "#a01010" } : i === 1 ? { image: { src: small, type: "image/png", name: "小.png", width: 3, height: 2 } } : {};
    return `    子${i + 1} ${JSON.stringify(extra)}`;
  });
  await openMap(first, [
    "中心",
    `  大分支 ${JSON.stringify({ side: "right", color: "teal", fillColor: "#b9ddd3", bold: true, image: { src: big, type: "image/png", name: "大.png", width: 900, height: 900 } })}`,
    ...children,
  ].join("\n"));
  await selectTopic(first, "大分支");
  await chord(first, "c");
  let view = await until(first, (v) => v.toast.startsWith("已复制"), 60000);
  assert.equal(view.toast, "已复制 301 个主题");
  // The window itself owns the clipboard, the engine's own target is not there to win after it.
  const targets = String((await run(tool, ["targets"], { env: env() })).stdout).split("\n");
  assert.ok(targets.includes("application/x-korvel-mindmap") && targets.includes("text/html") && targets.includes("UTF8_STRING"), targets.join(" "));
  assert.ok(!targets.includes("org.webkitgtk.WebKit.custom-pasteboard-data"), targets.join(" "));

  // Another program: the numbered outline as text, and HTML without the payload or pictures.
  const outline = ["大分支", ...Array.from({ length: 300 }, (_, i) => `\t${i + 1}. 子${i + 1}`)].join("\n");
  assert.equal(String(await clipboardGet("text")), outline);
  const html = String(await clipboardGet("text/html"));
  assert.match(html, /大分支[^]*子1<[^]*子300</);
  assert.doesNotMatch(html, /data-korvel-topic|data:image|<img/i);

  // Another window of the program: the private type carries styles and both pictures.
  await openMap(second, "另一个\n  目标 {\"side\":\"right\"}");
  await selectTopic(second, "目标");
  await chord(second, "v");
  view = await until(second, (v) => v.count === 303, 60000);
  assert.equal(view.toast, "已粘贴 301 个主题");
  const [pasted] = view.tree.children[0].children;
  assert.deepEqual([pasted.label, pasted.color, pasted.fillColor, pasted.bold, pasted.image.name, pasted.image.width], ["大分支", "teal", "#b9ddd3", true, "大.png", 900]);
  assert.ok(pasted.image.src === big, "the large picture arrives whole");
  const [first1, second1] = pasted.children;
  assert.deepEqual([first1.label, first1.italic, first1.textColor, second1.image.src], ["子1", true, "#a01010", small]);
  assert.equal(pasted.children.length, 300);

  // The window that owns the copy reads it from itself as well.
  await selectTopic(first, "中心");
  await chord(first, "v");
  view = await until(first, (v) => v.count === 603, 60000);
  assert.equal(view.toast, "已粘贴 301 个主题");
  const again = view.tree.children.filter((child) => child.label === "大分支")[1];
  assert.deepEqual([again.label, again.image.src === big, again.children[1].image.src], ["大分支", true, small]);
});

// What a paste of the map below made under 目标: the pasted topics' labels in order, and
// how many carry their note, two lines, the picture and the one style.
const pastedUnderTarget = (app, picture) =>
  app.execAsync(`const { state } = await import("./editor/state.js");
    const map = state.data;
    const target = Object.values(map.nodes).find((node) => node.label === "目标");
    const below = [];
    const walk = (id) => { for (const child of map.nodes[id].children) { below.push(map.nodes[child]); walk(child); } };
    walk(target.id);
    return { count: Object.keys(map.nodes).length, toast: document.getElementById("toast").textContent,
      labels: below.map((node) => node.label).join("|"), notes: below.filter((node) => node.note.length === 1000).length,
      twoLines: below.filter((node) => node.label.includes("\\n")).length,
      pictures: below.filter((node) => node.image?.src === arguments[0]).length,
      styled: below.filter((node) => node.bold && node.color === "teal" && node.fillColor === "#b9ddd3").length };`, picture);

test("a copy the window owns, with notes and two-line labels, pastes whole in another window every time", { skip }, async () => {
  // The picture takes the copy past the size above which the window owns it; the notes
  // take the text and the HTML, which the web view reads beside the window during a paste,
  // past one piece (262,144 bytes).
  const picture = `data:image/png;base64,${noisePng(900).toString("base64")}`;
  const labels = await first.execAsync(`const { applyImportedProject } = await import("./editor/state.js");
    const note = Array.from({ length: 1000 }, (_, i) => String.fromCharCode(0x4e00 + ((i * 7919) % 20000))).join("");
    const nodes = { root: { id: "root", parentId: null, label: "中心", children: [] } };
    for (let m = 0; m < 4; m += 1) {
      nodes["m" + m] = { id: "m" + m, parentId: "root", label: "分支" + m, side: m % 2 ? "left" : "right", children: [] };
      nodes.root.children.push("m" + m);
    }
    for (let i = 0; i < 296; i += 1) {
      const parentId = "m" + (i % 4);
      const label = i >= 100 && i < 150 ? "两行" + i + "\\n第二行" + i : "主题" + i;
      nodes["t" + i] = { id: "t" + i, parentId, label, children: [], ...(i < 100 ? { note } : {}),
        ...(i === 1 ? { bold: true, color: "teal", fillColor: "#b9ddd3" } : {}),
        ...(i === 2 ? { image: { src: arguments[0], type: "image/png", name: "大.png", width: 900, height: 900 } } : {}) };
      nodes[parentId].children.push("t" + i);
    }
    applyImportedProject({ version: 1, title: "t", layout: "balanced", palette: "timeless", templateRevision: 9, templateEdited: true, rootId: "root", nodes, summaries: [] });
    ${frames} ${frames}
    const order = [];
    const walk = (id) => { order.push(nodes[id].label); nodes[id].children.forEach(walk); };
    walk("root");
    return order.join("|");`, picture);
  await selectTopic(first, "中心");
  await chord(first, "c");
  const copied = await until(first, (v) => v.toast.startsWith("已复制"), 60000);
  assert.equal(copied.toast, "已复制 301 个主题");
  const targets = String((await run(tool, ["targets"], { env: env() })).stdout).split("\n");
  assert.ok(targets.includes("application/x-korvel-mindmap") && !targets.includes("org.webkitgtk.WebKit.custom-pasteboard-data"), targets.join(" "));

  await openMap(second, "另一个\n  目标 {\"side\":\"right\"}");
  await selectTopic(second, "目标");
  // Each paste asks the window again: the first beside the web view's own first reads.
  for (let round = 1; round <= 3; round += 1) {
    await chord(second, "v");
    const end = Date.now() + 60000;
    let view = await pastedUnderTarget(second, picture);
    while (view.count < 2 + 301 * round && Date.now() < end) {
      await sleep(100);
      view = await pastedUnderTarget(second, picture);
    }
    assert.equal(view.count, 2 + 301 * round, `round ${round}: ${view.toast}`);
    assert.equal(view.toast, "已粘贴 301 个主题", `round ${round}`);
    assert.equal(view.labels, Array(round).fill(labels).join("|"), `round ${round}`);
    assert.deepEqual([view.notes, view.twoLines, view.pictures, view.styled], [100 * round, 50 * round, round, round], `round ${round}`);
    await second.execAsync(`document.getElementById("toast").textContent = "";`);
  }
});

test("topics another program lists but will not give are said so, and the text is not pasted in their place", { skip }, async () => {
  const owner = await otherProgramCopies({ text: "文字\n\t子", "application/x-korvel-mindmap": null });
  try {
    await openMap(first, "中心\n  甲 {\"side\":\"right\"}");
    await selectTopic(first, "甲");
    await first.execAsync(`document.getElementById("toast").textContent = "";`);
    await chord(first, "v");
    const view = await until(first, (v) => v.toast !== "");
    assert.equal(view.toast, "无法完整读取剪贴板中的主题，未粘贴");
    await sleep(300);
    assert.deepEqual([(await readTree(first)).count, (await readTree(first)).history], [2, view.history]);
  } finally {
    owner.kill();
  }
});
