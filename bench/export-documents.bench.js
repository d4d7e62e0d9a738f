// The PDF, Word and Excel writers at the limits, in Node: a 10,000-topic canvas and a document
// of 10 canvases with 10,000 topics each, with picture bytes of the sizes such canvases give;
// and CRC-32 over 30 MiB, table-driven beside bit by bit. Then, when the test build exists,
// the whole export in the real program: menu, drawing, encoding, writing and the save command.
//   node bench/export-documents.bench.js
import { existsSync, statSync } from "node:fs";
import { join } from "node:path";
import { appAvailable, launchApp, startDisplay } from "../tests/app/driver.js";
import { workspace } from "../tests/app/workspace.js";
import { crc32 } from "../ui/export/bytes.js";
import { wordPackage } from "../ui/export/docx.js";
import { pdfBytes } from "../ui/export/pdf.js";
import { excelPackage, uniqueExcelSheetNames } from "../ui/export/xlsx.js";

const MiB = 1024 * 1024;
const TOPICS = 10000;

function rowsOf(count, canvas) {
  const rows = [];
  for (let i = 0; i < count; i += 1) {
    const depth = i === 0 ? 0 : 1 + (i % 6);
    rows.push({
      order: i + 1,
      label: `画布 ${canvas} 的主题 ${i} & <细节>`,
      depth,
      markers: i % 5 === 0 ? "重要、完成" : "",
      note: i % 7 === 0 ? `第 ${i} 条备注，带一些说明文字。` : "",
    });
  }
  return rows;
}

// Stand-ins for encoded pictures: the writers only copy these bytes.
const picture = (size, seed) => Uint8Array.from({ length: size }, (_, i) => (i * 31 + seed) & 0xff);

function time(label, run) {
  run(); // warm-up
  const runs = 3;
  let best = Infinity;
  let bytes = 0;
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    bytes = run().length;
    best = Math.min(best, performance.now() - start);
  }
  console.log(`${label.padEnd(52)} ${best.toFixed(0).padStart(6)} ms  ${(bytes / MiB).toFixed(1).padStart(7)} MiB`);
}

const one = { rows: rowsOf(TOPICS, 1), title: "一万个主题" };
// A 10,000-topic canvas rasterised within 32,000,000 pixels: JPEG and PNG of several MiB.
const bigJpeg = picture(12 * MiB, 1);
const bigPng = picture(20 * MiB, 2);
const ten = Array.from({ length: 10 }, (_, i) => ({ name: "画布", title: `画布 ${i + 1}`, rows: rowsOf(TOPICS, i + 1) }));
// Ten canvases share 64,000,000 pixels: 6,400,000 each.
const tenJpegs = ten.map((_, i) => picture(3 * MiB, i));
const tenPngs = ten.map((_, i) => picture(5 * MiB, i + 50));

console.log(`Node ${process.version}, best of 3 (load average ${(await import("node:os")).loadavg()[0].toFixed(1)})`);
time("PDF, one canvas (12 MiB JPEG)", () => pdfBytes([{ width: 7000, height: 4500, jpeg: bigJpeg }]));
time("PDF, 10 canvases (3 MiB JPEG each)", () => pdfBytes(tenJpegs.map((jpeg) => ({ width: 3200, height: 2000, jpeg }))));
time(`Word, one canvas of ${TOPICS} topics (20 MiB PNG)`, () =>
  wordPackage([{ ...one, width: 7000, height: 4500, png: bigPng }], { current: true }),
);
time(`Word, 10 canvases of ${TOPICS} topics (5 MiB PNG each)`, () =>
  wordPackage(ten.map((entry, i) => ({ ...entry, width: 3200, height: 2000, png: tenPngs[i] }))),
);
time(`Excel, one canvas of ${TOPICS} topics`, () => excelPackage([{ ...one, name: "主题明细" }], { current: true }));
time(`Excel, 10 canvases of ${TOPICS} topics`, () => {
  const names = uniqueExcelSheetNames(ten);
  return excelPackage(ten.map((entry, i) => ({ ...entry, name: names[i] })));
});

const data = picture(30 * MiB, 7);
function bitwiseCrc32(bytes) {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i += 1) {
    crc ^= bytes[i];
    for (let k = 0; k < 8; k += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}
const measure = (run) => {
  const start = performance.now();
  const value = run();
  return [value, performance.now() - start];
};
const [tableValue, tableMs] = measure(() => crc32(data));
const [bitValue, bitMs] = measure(() => bitwiseCrc32(data));
if (tableValue !== bitValue) throw new Error("the two CRC-32 forms disagree");
console.log(`CRC-32 of 30 MiB: table ${tableMs.toFixed(0)} ms, bit by bit ${bitMs.toFixed(0)} ms (${(bitMs / tableMs).toFixed(1)}×)`);

if (!appAvailable()) {
  console.log("Real program: skipped (needs build/kmind-test with KMIND_TEST_APP=ON, WebKitWebDriver and Xvfb)");
  process.exit(0);
}

// A tree of `count` topics, ten children per topic.
function benchMap(count, tag) {
  const nodes = { root: { id: "root", parentId: null, label: `${tag} 中心`, children: [] } };
  for (let i = 1; i < count; i += 1) {
    const parentId = i <= 10 ? "root" : `n${Math.floor((i - 1) / 10)}`;
    nodes[`n${i}`] = { id: `n${i}`, parentId, label: `${tag} 主题 ${i}`, note: i % 7 ? "" : "备注", children: [] };
    nodes[parentId].children.push(`n${i}`);
  }
  return { version: 1, title: tag, rootId: "root", nodes };
}
const benchProject = (canvases, topics) => ({
  version: 2,
  activeCanvasId: "c0",
  canvases: Array.from({ length: canvases }, (_, i) => ({ id: `c${i}`, name: `画布 ${i + 1}`, map: benchMap(topics, `画布${i + 1}`) })),
});

const display = await startDisplay();
const space = workspace("kmind-export-bench-");
const app = await launchApp({ display, env: space.env });
try {
  await app.request("POST", "/timeouts", { script: 600000 });
  const exportOnce = async (type, scope, target) => {
    space.answer(target);
    const start = performance.now();
    await app.click("#exportBtn");
    await app.waitFor(`return !document.getElementById("exportMenu").hidden`);
    await app.click(`#exportMenu [data-export="${type}"]`);
    await app.waitFor(`return document.getElementById("exportScopeDialog").open`);
    await app.click(`#exportScopeDialog button[value="${scope}"]`);
    await app.waitFor(
      `return document.getElementById("exportBusyOverlay").hidden && !document.documentElement.classList.contains("export-busy")`,
      { timeout: 600000, interval: 50 },
    );
    const ms = performance.now() - start;
    if (!existsSync(target)) throw new Error(`${type} ${scope}: nothing written`);
    return [ms, statSync(target).size];
  };
  const cases = [
    [`one canvas of ${TOPICS} topics`, benchProject(1, TOPICS), "current"],
    ["10 canvases of 1,000 topics, all canvases", benchProject(10, 1000), "all"],
  ];
  console.log(`Real program (WebKitGTK), whole export from the menu click to the written file, one run each:`);
  for (const [label, project, scope] of cases) {
    await app.execAsync(`const { applyImportedProject } = await import("/editor/state.js");
      applyImportedProject(${JSON.stringify(project)}, "bench.kmind");
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`);
    for (const [type, extension] of [["pdf", "pdf"], ["word", "docx"], ["excel", "xlsx"]]) {
      const [ms, size] = await exportOnce(type, scope, join(space.dir, `${type}-${scope}.${extension}`));
      console.log(`  ${`${extension.toUpperCase()}, ${label}`.padEnd(50)} ${(ms / 1000).toFixed(1).padStart(6)} s  ${(size / MiB).toFixed(1).padStart(6)} MiB`);
    }
  }
} finally {
  await app.quit();
  await display.stop();
  space.remove();
}
process.exit(0);
