// Exported pictures look like the screen: every line of a label stands where the screen
// shows it (crops of a screenshot at 100 % beside crops of the PNG, the SVG as rsvg draws
// it and a PDF page as pdftoppm draws it), and emoji are colour glyphs, not empty boxes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, startDisplay, launchApp } from "./driver.js";
import { decodePng } from "./png.js";
import { colourfulArea, inkLines, linesDiffer } from "./crops.js";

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
