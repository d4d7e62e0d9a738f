// Raster sizes, budgets, the stacked picture and its encoding limit, section titles, file
// names and messages of the exports, all decided before any pixel is drawn.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  canvasExportTitle, exportDoneMessage, exportStartMessage, exportStem, perCanvasBudget, pixelBands, rasterSize, stackedRasterPlan,
} from "../../ui/export/raster-plan.js";
import { ENCODABLE_RASTER_PIXELS } from "../../ui/engine.js";

test("raster sizes: the scale, capped per side, by the pixel budget and by the encoder", () => {
  const table = [
    // drawing, scale, budget, raster
    [[1000, 600], 2, undefined, [2000, 1200]],
    [[1000, 600], 2.4, undefined, [2400, 1440]],
    [[20000, 500], 2, undefined, [16384, 410]],
    [[5000, 5000], 2, undefined, [5657, 5657]],
    [[3000, 2000], 2.4, undefined, [6929, 4619]],
    [[0, 0], 2, undefined, [1, 1]],
    // Above what the engine encodes, a larger budget is cut back to it.
    [[16000, 16000], 1, 268435456, [13266, 13266]],
  ];
  for (const [[w, h], scale, budget, size] of table) {
    const plan = rasterSize(w, h, scale, budget);
    assert.deepEqual([plan.width, plan.height], size, `${w} × ${h} at ${scale}`);
    assert.ok(plan.width * plan.height <= ENCODABLE_RASTER_PIXELS);
  }
  assert.equal(rasterSize(5000, 5000).scale.toFixed(4), "1.1314");
});

test("per-canvas budgets of an all-canvases export", () => {
  assert.deepEqual([1, 3, 100, 1000].map(perCanvasBudget), [64000000, 21333333, 640000, 500000]);
});

test("the stacked picture: natural size, the 16,000 × 30,000 cap, and a shrink past the encoder said as such", () => {
  const small = stackedRasterPlan([{ width: 2000, height: 1200 }, { width: 800, height: 600 }]);
  assert.deepEqual([small.naturalWidth, small.naturalHeight, small.scale, small.width, small.height, small.reduced], [2080, 40 + 1274 + 674, 1, 2080, 1988, false]);

  // Too tall: scaled to 30,000 px high, still encodable, so nothing to say.
  const tall = stackedRasterPlan(Array.from({ length: 10 }, () => ({ width: 1000, height: 5000 })));
  assert.deepEqual([tall.height <= 30000, tall.reduced], [true, false]);

  // Wide and tall at once (a wide canvas over a tall one): within the stacking cap the
  // picture would still be past what encodes, so it shrinks and the toast says so.
  const huge = stackedRasterPlan([{ width: 16384, height: 1953 }, { width: 1953, height: 16384 }]);
  assert.equal(huge.reduced, true);
  assert.ok(huge.width * huge.height <= ENCODABLE_RASTER_PIXELS && huge.width <= 16000 && huge.height <= 30000);
  assert.ok(huge.width * huge.height > 0.99 * ENCODABLE_RASTER_PIXELS, "no smaller than it must be");
});

test("section titles, file stems and messages", () => {
  const titles = [
    [{ name: "画布 1", map: { title: "项目计划" } }, "画布 1 - 项目计划"],
    [{ name: "画布 1", map: { title: " 画布 1 " } }, "画布 1"],
    [{ name: "画布 1", map: { title: "  " } }, "画布 1"],
  ];
  for (const [canvas, title] of titles) assert.equal(canvasExportTitle(canvas), title);
  const stems = [
    ["季度计划", "current", "季度计划"],
    ["季度计划", "all", "季度计划-全部画布"],
    ["", "current", "思维导图"],
    ["", "all", "-全部画布"],
    ["A/B?", "current", "A-B-"],
  ];
  for (const [title, scope, stem] of stems) assert.equal(exportStem(title, scope), stem, `${title} ${scope}`);
  assert.equal(exportStartMessage("png", "current"), "正在导出当前画布的 PNG…");
  assert.equal(exportStartMessage("project", "all"), "正在导出全部画布的 可编辑导图…");
  assert.equal(exportDoneMessage("jpg"), "JPG 已导出");
  assert.match(exportDoneMessage("png", { width: 16000, height: 11000 }), /^PNG 已导出（.*16000 × 11000/);
});

test("read-back bands: every row once, in order, each band within its bytes", () => {
  for (const [width, height, bandBytes] of [[1466, 16384, 24 << 20], [189, 16384, 24 << 20], [16000, 11000, 24 << 20], [10, 7, 80], [3, 1, 1]]) {
    const bands = pixelBands(width, height, bandBytes);
    let next = 0;
    for (const band of bands) {
      assert.equal(band.top, next);
      assert.ok(band.rows >= 1);
      // A single row wider than the budget still makes a band of its own.
      assert.ok(band.rows === 1 || band.rows * width * 4 <= bandBytes, `${width} × ${height}`);
      next += band.rows;
    }
    assert.equal(next, height);
  }
  assert.equal(pixelBands(10, 7, 80).length, 4);
  assert.deepEqual(pixelBands(100, 50), [{ top: 0, rows: 50 }]);
});
