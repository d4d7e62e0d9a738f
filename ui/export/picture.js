// The page side of the picture exports: the SVG of the drawn canvas, its raster on an
// off-screen canvas, the temporary canvas switch of the all-canvases exports and the
// stacked raster. Sizes and names are worked out in raster-plan.js, the SVG text in svg.js.
import { buildTreeIndex } from "../layout/tree-index.js";
import { createMetrics } from "../layout/metrics.js";
import { MAX_RASTER_PIXELS } from "../model/constants.js";
import { outlineRows } from "./outline-rows.js";
import { buildSvgDocument, combinedSvgText, wrapLines } from "./svg.js";
import { JPEG_QUALITY, PNG_SCALE, canvasExportTitle, perCanvasBudget, pixelBands, rasterSize, stackedRasterPlan } from "./raster-plan.js";

export const DRAW_FAILED_MESSAGE = "无法生成导图图片";
export const ENCODE_FAILED_MESSAGE = "无法生成文件";
export const SVG_TYPE = "image/svg+xml;charset=utf-8";

/** The file of an SVG document ({svg} or, as built, {parts}). */
export const svgBlob = (vector) => new Blob(vector.parts ?? [vector.svg], { type: SVG_TYPE });
const MEASURE_FAMILY = '"Microsoft YaHei", sans-serif';
const TITLE_FONT = `600 24px ${MEASURE_FAMILY}`;
// Animation frames may stop while the window is hidden or minimised; an export must not
// wait for them for ever.
const FRAME_WAIT_MS = 250;
// A picture that has not loaded by then is exported at the size it was measured at.
const PICTURE_WAIT_MS = 2000;
const READ_BACK = { willReadFrequently: true };

/**
 * `state`: the editor state; `canvas`: the drawing pass (nodeRect, currentMetrics,
 * measurer); `render()`: the editor's redraw; `doc`: the page's document.
 * `nativeEncoder()`: the shell's encode_raster call, or null where the page encodes.
 */
export function createPictureExport({ state, canvas, render, doc = document, win = window, nativeEncoder = () => globalThis.desktopApp?.encodeRaster ?? null }) {
  let measureContext = null;
  let measureFont = "";

  // Setting a context's font parses it: only when it changes.
  function measureWith(font) {
    measureContext ??= doc.createElement("canvas").getContext("2d");
    if (measureFont !== font) {
      measureContext.font = font;
      measureFont = font;
    }
    return (text) => measureContext.measureText(text);
  }

  // The ascent and descent the engine lays lines of a font out with, once per font, in
  // whole pixels as line boxes take them (ui/engine.js).
  const fontBoxes = new Map();
  function fontBox(font) {
    let box = fontBoxes.get(font);
    if (!box) {
      const size = Number(/(\d+(?:\.\d+)?)px/.exec(font)?.[1]) || 16;
      const text = measureWith(font)("");
      const ascent = Number.isFinite(text.fontBoundingBoxAscent) ? text.fontBoundingBoxAscent : 0.8 * size;
      const descent = Number.isFinite(text.fontBoundingBoxDescent) ? text.fontBoundingBoxDescent : 0.2 * size;
      box = { ascent: Math.round(ascent), descent: Math.round(descent) };
      fontBoxes.set(font, box);
    }
    return box;
  }

  // Through the editor's measurer: a context of its own per font (a 10,000-topic map
  // switches between levels' fonts thousands of times) and each text measured once until
  // the page's fonts change, so a second export measures nothing again.
  function wrapExportText(value, maxWidth, fontSize, fontWeight, italic) {
    const font = `${italic ? "italic " : ""}${fontWeight} ${fontSize}px ${MEASURE_FAMILY}`;
    return wrapLines(value, maxWidth, (text) => canvas.measurer.measure(font, text));
  }

  /** The SVG of the active canvas as it was last drawn: {svg, width, height}. */
  function buildExportSvg() {
    const map = state.data;
    const index = buildTreeIndex(map);
    const metrics = canvas.currentMetrics?.() || createMetrics(map, { measure: canvas.measurer.measure, index });
    return buildSvgDocument({
      map,
      index,
      positions: state.positions,
      sizeOf: (id) => {
        const box = canvas.nodeRect(id);
        return box ? { width: box.width, height: box.height } : { width: metrics.estimatedNodeWidth(id), height: metrics.defaultNodeHeight(id) };
      },
      metrics,
      summaries: [...state.summaryPositions.values()],
      wrap: wrapExportText,
      fontBox,
    });
  }

  function loadSvgImage(vector) {
    const url = URL.createObjectURL(svgBlob(vector));
    return new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error(DRAW_FAILED_MESSAGE));
      image.src = url;
    }).finally(() => URL.revokeObjectURL(url));
  }

  // The loaded document of a large SVG holds an element per drawn shape: let it go as soon
  // as it is drawn rather than when the image is collected.
  function dropImage(image) {
    image.onload = image.onerror = null;
    image.removeAttribute("src");
  }

  /** A raster of the current drawing at `scale`, within `budget` pixels. */
  async function exportCanvas(scale = PNG_SCALE, budget = MAX_RASTER_PIXELS) {
    const vector = buildExportSvg();
    return rasterOf(vector, scale, budget);
  }

  async function rasterOf(vector, scale, budget) {
    const plan = rasterSize(vector.width, vector.height, scale, budget);
    const image = await loadSvgImage(vector);
    const raster = doc.createElement("canvas");
    raster.width = plan.width;
    raster.height = plan.height;
    // Its pixels are read back for the encoder: a canvas kept in memory hands them over
    // several times faster than one kept for the compositor (WebKitGTK), and draws no slower.
    const context = raster.getContext("2d", READ_BACK);
    if (!context) throw new Error(ENCODE_FAILED_MESSAGE);
    context.scale(plan.scale, plan.scale);
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, vector.width, vector.height);
    context.drawImage(image, 0, 0, vector.width, vector.height);
    dropImage(image);
    return raster;
  }

  // The engine's canvas encoder takes seconds for a large picture; the shell's takes a
  // fraction of that for the same pixels, read back band by band.
  async function encodedNatively(encode, raster, type, quality) {
    const context = raster.getContext("2d");
    if (!context) throw new Error(ENCODE_FAILED_MESSAGE);
    const { width, height } = raster;
    const jpegQuality = Math.round(quality * 100);
    let answer = null;
    for (const band of pixelBands(width, height)) {
      const pixels = new Uint8Array(context.getImageData(0, band.top, width, band.rows).data.buffer);
      answer = await encode({ width, height, top: band.top, type, quality: jpegQuality, pixels: [pixels] });
    }
    if (!(answer?.bytes instanceof Uint8Array) || answer.bytes.length === 0) throw new Error(ENCODE_FAILED_MESSAGE);
    return new Blob([answer.bytes], { type });
  }

  /** The encoded bytes of a raster; PNG takes no quality, JPEG 0.94. */
  async function canvasBlob(raster, type, quality = JPEG_QUALITY) {
    const encode = nativeEncoder();
    if (encode && raster.width > 0 && raster.height > 0) {
      try {
        return await encodedNatively(encode, raster, type, quality);
      } catch (error) {
        console.warn("the shell could not encode the picture, the page does:", error);
      }
    }
    return pageEncoded(raster, type, quality);
  }

  function pageEncoded(raster, type, quality) {
    return new Promise((resolve, reject) => {
      const done = (blob) => (blob && blob.size > 0 ? resolve(blob) : reject(new Error(ENCODE_FAILED_MESSAGE)));
      try {
        if (type === "image/jpeg") raster.toBlob(done, type, quality);
        else raster.toBlob(done, type);
      } catch (error) {
        reject(error);
      }
    });
  }

  function afterPaint() {
    return new Promise((resolve) => {
      const timer = win.setTimeout(resolve, FRAME_WAIT_MS);
      win.requestAnimationFrame(() =>
        win.requestAnimationFrame(() => {
          win.clearTimeout(timer);
          resolve();
        }),
      );
    });
  }

  // Once the frame the page has asked for is drawn: what the page showed before now is on
  // its way to the screen, which shows it while the page works on (the save's busy state
  // waits the same way).
  function afterFrame() {
    return new Promise((resolve) => {
      const timer = win.setTimeout(resolve, FRAME_WAIT_MS);
      win.requestAnimationFrame(() =>
        win.setTimeout(() => {
          win.clearTimeout(timer);
          resolve();
        }, 0),
      );
    });
  }

  function pictureReady(image) {
    const decoded = () => (typeof image.decode === "function" ? image.decode().catch(() => {}) : undefined);
    if (image.complete) return Promise.resolve(decoded());
    return new Promise((resolve) => {
      const timer = win.setTimeout(resolve, PICTURE_WAIT_MS);
      const done = () => {
        win.clearTimeout(timer);
        resolve(decoded());
      };
      image.addEventListener("load", done, { once: true });
      image.addEventListener("error", done, { once: true });
    });
  }

  /**
   * A freshly drawn topic is measured before its picture has loaded, and then stands
   * shorter than it is drawn a moment later. Waits for the drawn pictures, takes their
   * topics' sizes again and draws once more when one changed, so the export holds the
   * sizes the screen shows.
   */
  async function settleDrawing() {
    const layer = doc.getElementById("nodes");
    const images = layer ? [...layer.querySelectorAll("img")] : [];
    if (images.length === 0) return;
    await Promise.all(images.map(pictureReady));
    let changed = false;
    for (const image of images) {
      const id = image.closest("[data-id]")?.dataset.id;
      if (!id) continue;
      const before = canvas.nodeRect(id);
      canvas.refreshNodeSize(id);
      const after = canvas.nodeRect(id);
      if (before && after && (before.width !== after.width || before.height !== after.height)) changed = true;
    }
    if (changed) {
      render();
      await afterPaint();
    }
  }

  function rememberView() {
    return {
      activeCanvasId: state.activeCanvasId,
      data: state.data,
      selectedId: state.selectedId,
      selectedIds: new Set(state.selectedIds),
      selectedSummaryId: state.selectedSummaryId,
      selectedSummaryIds: new Set(state.selectedSummaryIds),
      transform: { ...state.transform },
    };
  }

  // Shows `target` with its central topic selected; the view (transform) stays. `paint`:
  // wait until the screen has shown it (the sizes are read while drawing, so the export
  // itself does not need that).
  async function showCanvas(target, saved, paint) {
    // The record of the canvas on screen may lag behind its live map.
    const map = target.id === saved.activeCanvasId ? saved.data : target.map;
    state.activeCanvasId = target.id;
    state.data = map;
    state.selectedId = map.rootId;
    state.selectedIds = new Set([map.rootId]);
    state.selectedSummaryId = null;
    state.selectedSummaryIds = new Set();
    render();
    if (paint) await afterPaint();
    await settleDrawing();
  }

  async function restoreView(saved) {
    Object.assign(state, saved);
    try {
      render();
    } catch (error) {
      console.error("redrawing after an export failed", error);
    }
    await afterPaint();
  }

  /**
   * Draws each of `targets` (canvases of the project) in turn and runs `step(target)` on it,
   * then puts the editor's canvas, selection and view back, also when a step fails. Marks
   * nothing changed and writes no viewport. The view is put back once, after the last
   * canvas: in between it would only be drawn to be replaced at once. With `paint` false the
   * canvases are drawn one after the other without waiting for the screen to show each
   * (a frame of a large map costs as much as its drawing).
   */
  async function withCanvasesForExport(targets, step, { paint = true } = {}) {
    const saved = rememberView();
    const results = [];
    try {
      for (const target of targets) {
        await showCanvas(target, saved, paint);
        results.push(await step(target));
      }
      return results;
    } finally {
      await restoreView(saved);
    }
  }

  /** Draws `target` for the length of `callback`, then puts the editor's view back. */
  async function withCanvasForExport(target, callback) {
    const [result] = await withCanvasesForExport([target], () => callback());
    return result;
  }

  /**
   * One entry per canvas in tab order: {name, title, rows, vector, raster}. The SVGs are
   * built while each canvas is drawn, the rasters afterwards, one after the other, with the
   * editor's own canvas back on screen. With `encode` ({type, quality}) each raster is
   * encoded as soon as it is drawn and its pixels are given back: the entry then holds
   * `encoded` ({width, height, bytes}) and no raster.
   */
  async function collectCanvasExports({ rasterScale = PNG_SCALE, raster = true, encode = null } = {}) {
    const canvases = [...state.canvases];
    const budget = perCanvasBudget(canvases.length);
    const entries = [];
    await withCanvasesForExport(
      canvases,
      (target) => {
        entries.push({
          name: target.name,
          title: canvasExportTitle({ name: target.name, map: state.data }),
          rows: outlineRows(state.data),
          vector: buildExportSvg(),
          raster: null,
        });
      },
      { paint: false },
    );
    if (!raster) return entries;
    try {
      for (const entry of entries) {
        entry.raster = await rasterOf(entry.vector, rasterScale, budget);
        if (encode) {
          const { width, height } = entry.raster;
          const blob = await canvasBlob(entry.raster, encode.type, encode.quality);
          entry.encoded = { width, height, bytes: new Uint8Array(await blob.arrayBuffer()) };
          releaseCanvas(entry.raster);
          entry.raster = null;
        }
      }
    } catch (error) {
      releaseRasters(entries);
      throw error;
    }
    return entries;
  }

  /**
   * The stacked raster of every canvas at `rasterScale`: {canvas, reduced}; `reduced` when
   * the engine's limit shrank it. Each canvas is drawn into its own raster and that is
   * placed at once and let go, so only one of them is held beside the stacked picture.
   */
  async function stackedCanvasRaster(rasterScale = PNG_SCALE) {
    const entries = await collectCanvasExports({ raster: false });
    const budget = perCanvasBudget(entries.length);
    const plan = stackedRasterPlan(entries.map((entry) => rasterSize(entry.vector.width, entry.vector.height, rasterScale, budget)));
    const stacked = doc.createElement("canvas");
    stacked.width = plan.width;
    stacked.height = plan.height;
    const context = stacked.getContext("2d", READ_BACK);
    if (!context) throw new Error(ENCODE_FAILED_MESSAGE);
    try {
      context.fillStyle = "#ffffff";
      context.fillRect(0, 0, plan.width, plan.height);
      context.scale(plan.scale, plan.scale);
      context.font = TITLE_FONT;
      context.textAlign = "center";
      context.textBaseline = "middle";
      let y = 40;
      for (let i = 0; i < entries.length; i += 1) {
        const entry = entries[i];
        context.fillStyle = "#24282e";
        context.fillText(entry.title, plan.naturalWidth / 2, y + 23);
        y += 46;
        const raster = await rasterOf(entry.vector, rasterScale, budget);
        entry.vector = null;
        context.drawImage(raster, (plan.naturalWidth - raster.width) / 2, y);
        y += raster.height;
        releaseCanvas(raster);
        if (i < entries.length - 1) {
          context.strokeStyle = "#e2e4e8";
          context.lineWidth = 1;
          context.beginPath();
          context.moveTo(40, y + 14);
          context.lineTo(plan.naturalWidth - 40, y + 14);
          context.stroke();
        }
        y += 28;
      }
    } catch (error) {
      releaseCanvas(stacked);
      throw error;
    }
    return { canvas: stacked, reduced: plan.reduced ? { width: plan.width, height: plan.height } : null };
  }

  const combinedSvgBlob = (entries) => new Blob([combinedSvgText(entries, fontBox)], { type: SVG_TYPE });

  return {
    wrapExportText,
    buildExportSvg,
    exportCanvas,
    canvasBlob,
    afterPaint,
    afterFrame,
    settleDrawing,
    withCanvasForExport,
    withCanvasesForExport,
    collectCanvasExports,
    stackedCanvasRaster,
    combinedSvgBlob,
  };
}

/** Gives back the memory of rasters that are no longer needed. */
export function releaseRasters(entries) {
  for (const entry of entries) releaseCanvas(entry?.raster);
}

export function releaseCanvas(raster) {
  if (!raster) return;
  raster.width = 0;
  raster.height = 0;
}
