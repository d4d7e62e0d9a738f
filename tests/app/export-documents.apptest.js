// PDF, Word and Excel exports of the real program through the 导出 menu and the scripted save
// dialog, one canvas and all canvases of a two-sheet workbook; every file goes through the
// same readers as the writers' own tests.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { workspace } from "./workspace.js";
import { appAvailable, repoRoot, startDisplay, launchApp } from "./driver.js";
import { checkExcelFiles, checkPackage, checkPdf, checkWordFiles, missingConsumers } from "../export-consumers.js";

const missing = ["pdf", "zip", "office"].map(missingConsumers).filter(Boolean).join("; ");
const skip = !appAvailable() ? "needs build/kmind-test, WebKitWebDriver and Xvfb" : missing || false;
let display;
before(async () => {
  if (!skip) display = await startDisplay();
});
after(async () => display && display.stop());

// Chooses a format and a scope; the scripted save dialog answers `target`.
async function exportAs(app, space, type, scope, target) {
  space.answer(target);
  await app.click("#exportBtn");
  await app.waitFor(`return !document.getElementById("exportMenu").hidden`);
  await app.click(`#exportMenu [data-export="${type}"]`);
  await app.waitFor(`return document.getElementById("exportScopeDialog").open`);
  await app.click(`#exportScopeDialog button[value="${scope}"]`);
  await app.waitFor(
    `return document.getElementById("exportBusyOverlay").hidden && !document.documentElement.classList.contains("export-busy")`,
    { timeout: 90000 },
  );
  assert.ok(existsSync(target), `${type} ${scope} written`);
}

const svgSize = (file) => {
  const [, width, height] = /^<svg [^>]*width="(\d+)" height="(\d+)"/.exec(readFileSync(file, "utf8"));
  return { width: Number(width), height: Number(height) };
};
const scaled = ({ width, height }, scale) => ({ width: Math.ceil(width * scale), height: Math.ceil(height * scale) });

// What the page holds: per canvas its name, section title and rows, the active map's title,
// and the sheet names of an all-canvases workbook.
const pageFacts = (app) =>
  app.execAsync(`const { state } = await import("/editor/state.js");
    const { outlineRows } = await import("/export/outline-rows.js");
    const { uniqueExcelSheetNames } = await import("/export/xlsx.js");
    const maps = state.canvases.map((c) => (c.id === state.activeCanvasId ? state.data : c.map));
    const canvases = state.canvases.map((c, i) => {
      const title = String(maps[i].title ?? "").trim();
      return { name: c.name, title: title && title !== c.name ? c.name + " - " + title : c.name, rows: outlineRows(maps[i]) };
    });
    return { canvases, title: state.data.title, current: outlineRows(state.data), sheets: uniqueExcelSheetNames(canvases) };`);

test("PDF, Word and Excel of one and of all canvases pass their readers", { skip, timeout: 420000 }, async () => {
  const space = workspace("kmind-export-docs-");
  const book = join(space.dir, "两页.xmind");
  copyFileSync(join(repoRoot, "tests/fixtures/xmind/json-zen.xmind"), book);
  const app = await launchApp({ display, env: space.env, args: [book] });
  const file = (name) => join(space.dir, name);
  try {
    await app.waitFor(`return document.querySelectorAll("#canvasTabList .canvas-tab").length === 2`);
    // Text that XML must escape or cannot carry, a note and two markers on the first canvas.
    await app.execAsync(`const { commit } = await import("/editor/state.js");
      commit((map) => {
        const root = map.nodes[map.rootId];
        root.label = ${JSON.stringify("中心\u000b主题 & <b>")};
        root.note = ${JSON.stringify("备注\u0001说明")};
        root.markers = [{ group: "priority", id: "p1", symbol: "1", color: "#e5484d", label: "重要" },
          { group: "task", id: "t1", symbol: "✓", color: "#30a46c", label: "完成" }];
      });`);
    // Raster sizes follow from each canvas's drawing size, taken from its SVG export; the
    // first canvas is exported last, after the trip through the second one.
    const select = async (n) => {
      await app.click(`#canvasTabList .canvas-tab:nth-child(${n})`);
      await app.waitFor(`return document.querySelector("#canvasTabList .canvas-tab:nth-child(${n})").getAttribute("aria-selected") === "true"`);
    };
    await select(2);
    await exportAs(app, space, "svg", "current", file("二.svg"));
    await select(1);
    await exportAs(app, space, "svg", "current", file("一.svg"));
    const sizes = [svgSize(file("一.svg")), svgSize(file("二.svg"))];
    const facts = await pageFacts(app);
    assert.equal(facts.canvases.length, 2);
    assert.equal(facts.current[0].markers, "重要、完成");

    for (const [type, extension] of [["pdf", "pdf"], ["word", "docx"], ["excel", "xlsx"]]) {
      await exportAs(app, space, type, "current", file(`一.${extension}`));
      await exportAs(app, space, type, "all", file(`全部.${extension}`));
    }
    writeFileSync(file("shot.png"), await app.screenshot());

    checkPdf(file("一.pdf"), [scaled(sizes[0], 2.2)]);
    checkPdf(file("全部.pdf"), sizes.map((size) => scaled(size, 2)));

    const wordParts = ["[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels"];
    checkPackage(file("一.docx"), [...wordParts, "word/media/image1.png"]);
    checkPackage(file("全部.docx"), ["word/media/image1.png", "word/media/image2.png", ...wordParts]);
    checkWordFiles([
      { path: file("一.docx"), sections: [{ title: facts.title, rows: facts.current, ...scaled(sizes[0], 2) }] },
      { path: file("全部.docx"), sections: facts.canvases.map((canvas, i) => ({ ...canvas, ...scaled(sizes[i], 2) })) },
    ]);

    const excelHead = ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"];
    checkPackage(file("一.xlsx"), [...excelHead, "xl/worksheets/sheet1.xml", "xl/styles.xml"]);
    checkPackage(file("全部.xlsx"), [...excelHead, "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"]);
    checkExcelFiles([
      { path: file("一.xlsx"), sheets: [{ name: "主题明细", title: facts.title, rows: facts.current }] },
      { path: file("全部.xlsx"), sheets: facts.canvases.map((canvas, i) => ({ ...canvas, name: facts.sheets[i] })) },
    ]);
  } finally {
    await app.quit();
  }
  space.remove();
});
