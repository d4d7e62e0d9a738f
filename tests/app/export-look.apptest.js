// Exported pictures look like the screen: every line of a label stands where the screen
// shows it (crops of a screenshot at 100 % beside crops of the PNG, the SVG as rsvg draws
// it and a PDF page as pdftoppm draws it), emoji are colour glyphs, not empty boxes, a
// picture stands in the box its topic was laid out with, whatever the shape of its data, and
// an underline is drawn under each line, once, by rsvg and by the engine.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { decodePng, solidPng } from "./png.js";
import { colourfulArea, inkLines, linesDiffer } from "./crops.js";
import { underlineDrawings } from "../export-consumers.js";

const skip = appAvailable() ? false : "needs build/kmind-test, WebKitWebDriver and Xvfb";
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

const node = (id, parentId, label, children = [], more = {}) => ({ id, parentId, label, children, ...more });
// One-line, three-line, CJK and emoji labels beside the central topic, on both sides.
const TOPICS = {
  r: node("r", null, "中心主题", ["a", "b"]),
  a: node("a", "r", "One line", ["a1", "a2"], { side: "right" }),
  a1: node("a1", "a", "line one\nline two\nline three"),
  a2: node("a2", "a", "表情 😀🎉"),
  b: node("b", "r", "中文标签\n第二行\n第三行", ["b1"], { side: "left" }),
  b1: node("b1", "b", "汉字 and Latin"),
};
const document = JSON.stringify({
  version: 2,
  activeCanvasId: "c",
  canvases: [{ id: "c", name: "画布 1", map: { version: 1, title: "外观", rootId: "r", nodes: TOPICS } }],
});

async function exportAs(app, space, type, target) {
  space.answer(target);
  await app.click("#exportBtn");
  await app.waitFor(`return !document.getElementById("exportMenu").hidden`);
  await app.click(`#exportMenu [data-export="${type}"]`);
  await app.waitFor(`return document.getElementById("exportScopeDialog").open`);
  await app.click(`#exportScopeDialog button[value="current"]`);
  await app.waitFor(`return document.getElementById("exportBusyOverlay").hidden && !document.documentElement.classList.contains("export-busy")`, { timeout: 60000 });
  assert.ok(existsSync(target), `${type} written`);
}

const run = (command, ...args) => execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

// Where the A4 page of a PDF shows its picture of a W × H drawing rasterised at 2.2, in
// pixels of pdftoppm at `dpi`: scale and origin of the drawing's CSS pixels.
function pdfPlacement(width, height, dpi) {
  const [w, h] = [Math.ceil(width * 2.2), Math.ceil(height * 2.2)];
  const [pageWidth, pageHeight] = w >= h ? [841.89, 595.28] : [595.28, 841.89];
  const ratio = Math.min((pageWidth - 80) / w, (pageHeight - 80) / h);
  const px = dpi / 72;
  return { scale: 2.2 * ratio * px, origin: [((pageWidth - w * ratio) / 2) * px, ((pageHeight - h * ratio) / 2) * px] };
}

test("labels stand where the screen shows them in PNG, SVG and PDF, and emoji are colour glyphs", { skip, timeout: 240000 }, async () => {
  const space = workspace("kmind-export-look-");
  const source = join(space.dir, "外观.kmind");
  writeFileSync(source, document);
  const file = (name) => join(space.dir, name);
  const app = await launchApp({ display, env: space.env, args: [source] });
  try {
    await app.waitForWindow((state) => state.viewable && state.maximized, { timeout: 10000 });
    await app.waitFor(`return document.querySelectorAll(".mind-node").length === 6`);
    // Nothing selected and nothing hovered: the screen shows the topics as the export does.
    await app.execAsync(`const { state, render } = await import("/editor/state.js");
      state.selectedIds.clear(); state.selectedId = null; render();
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`);
    await app.pointer([{ type: "pointerMove", x: 5, y: 300 }]);
    const page = await app.execAsync(`const { state } = await import("/editor/state.js");
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const topics = {};
      for (const element of document.querySelectorAll(".mind-node")) {
        const r = element.getBoundingClientRect();
        const ink = getComputedStyle(element.querySelector(".node-text")).color.match(/\\d+/g).slice(0, 3).map(Number);
        topics[element.dataset.id] = { x: r.left, y: r.top, width: r.width, height: r.height, ink };
      }
      return { topics, scale: state.transform.scale, ratio: devicePixelRatio };`);
    assert.deepEqual([page.scale, page.ratio], [1, 1], "the canvas at 100 %");
    const shot = await app.screenshot();
    const screen = decodePng(shot);

    await exportAs(app, space, "png", file("外观.png"));
    await exportAs(app, space, "svg", file("外观.svg"));
    await exportAs(app, space, "pdf", file("外观.pdf"));
    const svgText = readFileSync(file("外观.svg"), "utf8");
    const [, width, height] = /^<svg [^>]*width="(\d+)" height="(\d+)"/.exec(svgText).map(Number);
    run("rsvg-convert", "-o", file("rsvg.png"), file("外观.svg"));
    run("pdftoppm", "-png", "-r", "144", "-singlefile", file("外观.pdf"), file("page"));
    // With KMIND_SCREENSHOT_DIR set, the screenshot and the pictures are kept to be looked at.
    const keep = process.env.KMIND_SCREENSHOT_DIR;
    if (keep) {
      writeFileSync(join(keep, "export-look-screen.png"), shot);
      for (const name of ["外观.png", "rsvg.png", "page.png"]) copyFileSync(file(name), join(keep, `export-look-${name}`));
    }

    // The export starts 32 px before the leftmost and the topmost topic.
    const boxes = Object.values(page.topics);
    const shift = [32 - Math.min(...boxes.map((b) => b.x)), 32 - Math.min(...boxes.map((b) => b.y))];
    const pictures = [
      { name: "PNG", image: decodePng(readFileSync(file("外观.png"))), scale: 2, origin: [0, 0], colour: true },
      { name: "SVG (rsvg)", image: decodePng(readFileSync(file("rsvg.png"))), scale: 1, origin: [0, 0], colour: false },
      { name: "PDF page", image: decodePng(readFileSync(file("page.png"))), ...pdfPlacement(width, height, 144), colour: true },
    ];
    const faults = [];
    for (const [id, topic] of Object.entries(page.topics)) {
      // Inside the box, clear of its edges and rounded corners.
      const inner = { x: topic.x + 8, y: topic.y + 3, width: topic.width - 16, height: topic.height - 6 };
      const onScreen = inkLines(screen, inner, topic.ink);
      assert.equal(onScreen.length, TOPICS[id].label.split("\n").length, `${id}: lines on screen`);
      for (const picture of pictures) {
        const crop = { ...inner, x: inner.x + shift[0], y: inner.y + shift[1], scale: picture.scale, origin: picture.origin };
        const difference = linesDiffer(onScreen, inkLines(picture.image, crop, topic.ink));
        if (difference) faults.push(`${id} in ${picture.name}: ${difference}`);
        if (id === "a2" && picture.colour) {
          assert.ok(colourfulArea(picture.image, crop) > 40, `the emoji are colour glyphs in the ${picture.name}`);
        }
      }
      if (id === "a2") assert.ok(colourfulArea(screen, inner) > 40, "the emoji are colour glyphs on screen");
    }
    assert.deepEqual(faults, []);
  } finally {
    await app.quit();
  }
  space.remove();
});

// Pictures whose data has another shape than the size stored with them (as an XMind picture
// without a size, stored 220 × 140): stored size, data size, colour.
const PICTURES = {
  p: { stored: [240, 60], data: [60, 240], colour: [220, 40, 40] },
  p1: { stored: [220, 140], data: [218, 266], colour: [40, 80, 220] },
  p2: { stored: [60, 240], data: [240, 60], colour: [40, 170, 60] },
};
const picture = (id) => {
  const { stored, data, colour } = PICTURES[id];
  const src = `data:image/png;base64,${solidPng(data[0], data[1], colour).toString("base64")}`;
  return { src, type: "image/png", name: `${id}.png`, width: stored[0], height: stored[1] };
};
const PICTURE_TOPICS = {
  r: node("r", null, "中心主题", ["a", "p", "b"]),
  a: node("a", "r", "上方", ["a1", "a2"], { side: "right" }),
  a1: node("a1", "a", "甲"),
  a2: node("a2", "a", "乙"),
  p: node("p", "r", "竖图", ["p1", "p2"], { side: "right", image: picture("p") }),
  p1: node("p1", "p", "", [], { image: picture("p1") }),
  p2: node("p2", "p", "横图", [], { image: picture("p2") }),
  b: node("b", "r", "下方", ["b1", "b2"], { side: "right" }),
  b1: node("b1", "b", "丙"),
  b2: node("b2", "b", "丁"),
};

// In the page, once every picture is decoded: each topic's drawn box and the box the layout
// placed it with, and each picture's drawn box and display size, in world pixels; and the
// same in client pixels for the screenshot.
const DRAWN_BOXES = `
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await Promise.all([...document.querySelectorAll("#nodes img")].map((image) => image.decode()));
  await frames();
  const { state } = await import("/editor/state.js");
  const { nodeRect } = await import("/layout/layout.js");
  const world = document.querySelector(".world").getBoundingClientRect();
  const s = state.transform.scale;
  const inWorld = (r) => ({ left: (r.left - world.left) / s, top: (r.top - world.top) / s, width: r.width / s, height: r.height / s });
  const client = (r) => ({ left: r.left, top: r.top, width: r.width, height: r.height });
  const topics = {};
  for (const el of document.querySelectorAll("#nodes .mind-node")) {
    const id = el.dataset.id;
    const laid = nodeRect(state.positions.get(id), parseFloat(el.style.width), state.measuredNodeHeights.get(id));
    const image = el.querySelector("img");
    topics[id] = {
      drawn: inWorld(el.getBoundingClientRect()),
      laid: { left: laid.left, top: laid.top, width: laid.width, height: laid.height },
      image: image && { drawn: inWorld(image.getBoundingClientRect()), client: client(image.getBoundingClientRect()),
        display: [image.width, image.height], natural: [image.naturalWidth, image.naturalHeight] },
    };
  }
  return { topics, scale: s };`;

// The box of the pixels near `colour` in a decoded picture, or null.
function colourBox(image, colour) {
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (let y = 0; y < image.height; y += 1) {
    for (let x = 0; x < image.width; x += 1) {
      const i = (y * image.width + x) * image.channels;
      const d = Math.abs(image.pixels[i] - colour[0]) + Math.abs(image.pixels[i + 1] - colour[1]) + Math.abs(image.pixels[i + 2] - colour[2]);
      if (d > 24) continue;
      left = Math.min(left, x);
      top = Math.min(top, y);
      right = Math.max(right, x + 1);
      bottom = Math.max(bottom, y + 1);
    }
  }
  return left === Infinity ? null : { left, top, width: right - left, height: bottom - top };
}

// `data` fitted inside a box of `size`, its shape kept.
const fitted = ([w, h], [bw, bh]) => {
  const k = Math.min(bw / w, bh / h);
  return [w * k, h * k];
};
const overlap = (a, b) =>
  a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;
const near = (a, b, tolerance) => ["left", "top", "width", "height"].every((key) => Math.abs(a[key] - b[key]) <= tolerance);

test("a picture whose data has another shape than its stored size is drawn in its display box, on screen, in the SVG and in the PNG", { skip, timeout: 180000 }, async () => {
  const space = workspace("kmind-export-pictures-");
  const source = join(space.dir, "图片.kmind");
  writeFileSync(source, JSON.stringify({
    version: 2,
    activeCanvasId: "c",
    canvases: [{ id: "c", name: "画布 1", map: { version: 1, title: "图片", layout: "right", rootId: "r", nodes: PICTURE_TOPICS } }],
  }));
  const file = (name) => join(space.dir, name);
  const app = await launchApp({ display, env: space.env, args: [source] });
  try {
    await app.waitForWindow((state) => state.viewable && state.maximized, { timeout: 10000 });
    await app.waitFor(`const images = [...document.querySelectorAll("#nodes img")];
      return images.length === 3 && images.every((image) => image.complete && image.naturalWidth > 0);`);
    const { topics } = await app.execAsync(DRAWN_BOXES);
    const shot = decodePng(await app.screenshot());
    const faults = [];
    const ids = Object.keys(topics);
    for (const id of ids) {
      const topic = topics[id];
      if (!near(topic.drawn, topic.laid, 1)) faults.push(`${id} drawn ${JSON.stringify(topic.drawn)}, laid out ${JSON.stringify(topic.laid)}`);
      for (const other of ids) {
        if (other > id && overlap(topic.drawn, topics[other].drawn)) faults.push(`${id} covers ${other}`);
      }
    }
    for (const [id, { data, colour }] of Object.entries(PICTURES)) {
      const { image } = topics[id];
      assert.deepEqual(image.natural, data, `${id}: its data decoded`);
      const [width, height] = image.display;
      if (Math.abs(image.drawn.width - width) > 0.5 || Math.abs(image.drawn.height - height) > 0.5) {
        faults.push(`${id}: picture drawn ${image.drawn.width} × ${image.drawn.height}, display size ${width} × ${height}`);
      }
      // On screen the data fills its box on one axis, centred on the other, and nothing beyond.
      const seen = colourBox(shot, colour);
      const [w, h] = fitted(data, [image.client.width, image.client.height]);
      const want = { left: image.client.left + (image.client.width - w) / 2, top: image.client.top + (image.client.height - h) / 2, width: w, height: h };
      if (!seen || !near(seen, want, 1.5)) faults.push(`${id}: on screen ${JSON.stringify(seen)}, its display box holds ${JSON.stringify(want)}`);
    }
    assert.deepEqual(faults, [], "on screen");

    await exportAs(app, space, "svg", file("图片.svg"));
    await exportAs(app, space, "png", file("图片.png"));
    const svgText = readFileSync(file("图片.svg"), "utf8");
    const [, svgWidth, svgHeight] = /^<svg [^>]*width="(\d+)" height="(\d+)"/.exec(svgText).map(Number);
    // The export holds the boxes the layout placed.
    const boxes = Object.values(topics).map((topic) => topic.laid);
    const [left, top] = [Math.min(...boxes.map((b) => b.left)), Math.min(...boxes.map((b) => b.top))];
    assert.equal(svgWidth, Math.ceil(Math.max(...boxes.map((b) => b.left + b.width)) - left + 64), "SVG width");
    assert.equal(svgHeight, Math.ceil(Math.max(...boxes.map((b) => b.top + b.height)) - top + 64), "SVG height");
    const png = decodePng(readFileSync(file("图片.png")));
    const images = [...svgText.matchAll(/<image ([^>]*)\/>/g)].map(([, attributes]) => {
      const value = (name) => new RegExp(`(?:^| )${name}="([^"]*)"`).exec(attributes)[1];
      return { href: value("href"), left: Number(value("x")), top: Number(value("y")), width: Number(value("width")), height: Number(value("height")) };
    });
    for (const id of Object.keys(PICTURES)) {
      const { image } = topics[id];
      const drawn = images.find((entry) => entry.href === PICTURE_TOPICS[id].image.src);
      assert.deepEqual([drawn.width, drawn.height], image.display, `${id}: SVG picture at its display size`);
      // Where the screen shows it, in the document's pixels.
      assert.ok(Math.abs(drawn.left - (image.drawn.left - left + 32)) <= 1, `${id}: SVG picture's left ${drawn.left}`);
      const [w, h] = fitted(PICTURES[id].data, image.display);
      const want = { left: 2 * (drawn.left + (drawn.width - w) / 2), top: 2 * (drawn.top + (drawn.height - h) / 2), width: 2 * w, height: 2 * h };
      const seen = colourBox(png, PICTURES[id].colour);
      assert.ok(seen && near(seen, want, 2), `${id}: in the PNG ${JSON.stringify(seen)}, its display box holds ${JSON.stringify(want)}`);
    }
  } finally {
    await app.quit();
  }
  space.remove();
});

// The runs of rows where two decoded pictures of one size differ: {top, rows, left, right}.
function differingBands(a, b) {
  const bands = [];
  let band = null;
  for (let y = 0; y <= a.height; y += 1) {
    let left = Infinity;
    let right = -Infinity;
    for (let x = 0; y < a.height && x < a.width; x += 1) {
      const i = (y * a.width + x) * a.channels;
      const d = Math.abs(a.pixels[i] - b.pixels[i]) + Math.abs(a.pixels[i + 1] - b.pixels[i + 1]) + Math.abs(a.pixels[i + 2] - b.pixels[i + 2]);
      if (d > 60) [left, right] = [Math.min(left, x), Math.max(right, x + 1)];
    }
    if (left < right) {
      band ??= { top: y, rows: 0, left, right };
      band.rows += 1;
      [band.left, band.right] = [Math.min(band.left, left), Math.max(band.right, right)];
    } else if (band) {
      bands.push(band);
      band = null;
    }
  }
  return bands;
}

test("an underlined label is underlined on each line by rsvg, and once by the engine", { skip, timeout: 120000 }, async () => {
  const space = workspace("kmind-export-underline-");
  const source = join(space.dir, "下划线.kmind");
  writeFileSync(source, JSON.stringify({
    version: 2,
    activeCanvasId: "c",
    canvases: [{ id: "c", name: "画布 1", map: { version: 1, title: "下划线", rootId: "r", nodes: {
      r: node("r", null, "中心主题", ["u", "n"]),
      u: node("u", "r", "下划线标签\nunderlined", [], { side: "right", underline: true }),
      n: node("n", "r", "没有下划线", [], { side: "right" }),
    } } }],
  }));
  const file = (name) => join(space.dir, name);
  const app = await launchApp({ display, env: space.env, args: [source] });
  try {
    await app.waitForWindow((state) => state.viewable && state.maximized, { timeout: 10000 });
    await app.waitFor(`return document.querySelectorAll(".mind-node").length === 3`);
    await exportAs(app, space, "svg", file("下划线.svg"));
    const svg = readFileSync(file("下划线.svg"), "utf8");
    // rsvg: the drawing differs from the same document without underlines by one thin line
    // under each of the label's two lines, and nowhere else.
    writeFileSync(file("plain.svg"), svg.replaceAll('text-decoration="underline"', 'text-decoration="none"'));
    run("rsvg-convert", "-o", file("rsvg.png"), file("下划线.svg"));
    run("rsvg-convert", "-o", file("plain.png"), file("plain.svg"));
    const bands = differingBands(decodePng(readFileSync(file("rsvg.png"))), decodePng(readFileSync(file("plain.png"))));
    assert.equal(bands.length, 2, `rsvg underlines: ${JSON.stringify(bands)}`);
    for (const band of bands) assert.ok(band.rows <= 3 && band.right - band.left >= 60, `a line's underline: ${JSON.stringify(band)}`);
    // The engine draws the underline, and draws it once.
    const drawn = await app.execAsync(`return (${underlineDrawings})(${JSON.stringify(svg)});`);
    assert.ok(drawn.plain > 0, "the engine draws an underline");
    assert.equal(drawn.once, 0, "the engine draws the underline once");
  } finally {
    await app.quit();
  }
  space.remove();
});
