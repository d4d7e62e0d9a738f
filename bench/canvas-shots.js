// Screenshots of the real program's canvas, drawn by two builds, and how many pixels
// differ: a map with every kind of topic look (levels, shapes, colours, italic, underline,
// own font sizes and alignments, wrapped labels, markers, badges, a picture, a collapsed
// topic, a free tree, the selection with its toggles and width handle) at 75 %, 100 % and
// 150 %. Changes to the topic markup must leave every pixel as it was.
//   node bench/canvas-shots.js <build A>/kmind-test <build B>/kmind-test [out dir]
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startDisplay, launchApp } from "../tests/app/driver.js";
import { decodePng } from "../tests/app/png.js";

const [binaryA, binaryB, out = "/tmp/canvas-shots"] = process.argv.slice(2);
if (!binaryA || !binaryB) {
  console.log("usage: node bench/canvas-shots.js <kmind-test A> <kmind-test B> [out dir]");
  process.exit(2);
}
const ZOOMS = ["75", "100", "150"];

const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
function showcase() {
  const nodes = {};
  const add = (id, parentId, label, extra = {}) => {
    nodes[id] = { id, parentId, label, color: "graphite", fillColor: "", note: "", link: "", bold: false, collapsed: false, children: [], ...extra };
    if (parentId) nodes[parentId].children.push(id);
  };
  add("root", null, "中心主题", { color: "red", collapsedSides: { left: false, right: false } });
  add("b1", "root", "分支 默认", { side: "right", color: "blue", markers: [{ group: "priority", id: "p1", symbol: "1", color: "#e5484d", label: "优先级 1" }] });
  add("c1", "b1", "斜体带下划线", { italic: true, underline: true, note: "笔记", link: "https://example.com/" });
  add("c2", "b1", "第一行\n第二行，右对齐", { textAlign: "right" });
  add("c3", "b1", "大号字 22", { fontSize: 22, shape: "underline", color: "teal" });
  add("c4", "b1", "很长的一段文字会在主题里面自动换行因为它比最大宽度还要宽得多", { shape: "pill", textColor: "#c0392b", bold: true });
  add("b2", "root", "分支 圆角", { side: "left", shape: "rounded", color: "green", borderColor: "#2f6f3e" });
  add("c5", "b2", "收起的", { collapsed: true });
  add("d1", "c5", "藏起来");
  add("c6", "b2", "方角 居中", { shape: "rect", textAlign: "center" });
  add("b3", "root", "", { side: "left", image: { src: PNG, type: "image/png", name: "图.png", width: 80, height: 80 } });
  add("b4", "root", "分支 无框", { side: "right", shape: "plain", color: "purple", fontSize: 18 });
  add("b5", "root", "分支 下划线", { side: "right", shape: "underline", color: "orange", textAlign: "left" });
  add("f", "root", "自由主题", { free: true, freePosition: { x: 420, y: 300 }, color: "teal" });
  add("f1", "f", "自由子主题", { markers: [{ group: "flag", id: "f1", symbol: "★", color: "#3d6fe6", label: "旗" }] });
  return {
    version: 1, templateId: "classic-balanced", templateRevision: 9, templateEdited: true, title: "shots",
    palette: "timeless", layout: "balanced", lineStyle: "curve", lineWidth: 1.5, lineColor: "#5f6670",
    summaries: [], rootId: "root", nodes,
  };
}

async function shots(binary, tag, display) {
  const app = await launchApp({ display, env: { KMIND_APP_BINARY: binary } });
  const images = {};
  try {
    // The window is revealed maximized; draw once it has its final size.
    for (let i = 0; i < 100; i += 1) {
      const size = await app.exec("return [window.innerWidth, window.innerHeight]").catch(() => null);
      if (size && size[0] === display.width && size[1] === display.height) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    await app.execAsync(`
      const { applyImportedProject, state, render } = await import(new URL("editor/state.js", location.href).href);
      applyImportedProject(${JSON.stringify(showcase())});
      state.selectedId = "b1";
      state.selectedIds = new Set(["b1", "c3"]);
      render();
      await document.fonts.ready;
      await new Promise((r) => setTimeout(r, 300));`);
    for (const zoom of ZOOMS) {
      await app.click("#zoomResetBtn");
      await app.click(`#zoomMenu [data-zoom='${zoom}']`);
      await app.waitFor(`return document.getElementById("zoomResetBtn").textContent === "${zoom}%"`);
      // The pointer rests on the footer's zoom control: hover looks are the same for both.
      await app.execAsync("await new Promise((r) => setTimeout(r, 800)); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
      const png = await app.screenshot();
      writeFileSync(join(out, `${tag}-${zoom}.png`), png);
      images[zoom] = decodePng(png);
    }
  } finally {
    await app.quit();
  }
  return images;
}

mkdirSync(out, { recursive: true });
const display = await startDisplay();
try {
  const a = await shots(binaryA, "a", display);
  const b = await shots(binaryB, "b", display);
  for (const zoom of ZOOMS) {
    const [x, y] = [a[zoom], b[zoom]];
    let differ = 0;
    if (x.width !== y.width || x.height !== y.height) differ = -1;
    else for (let i = 0; i < x.pixels.length; i += x.channels) if (x.pixels.compare(y.pixels, i, i + 3, i, i + 3) !== 0) differ += 1;
    console.log(`${zoom} %: ${differ < 0 ? "sizes differ" : `${differ} pixels differ`} (${join(out, `a-${zoom}.png`)}, ${join(out, `b-${zoom}.png`)})`);
  }
} finally {
  await display.stop();
}
process.exit(0);
