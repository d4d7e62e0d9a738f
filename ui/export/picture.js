// The page side of the picture exports: the SVG of the drawn canvas, its raster on an
// off-screen canvas, the temporary canvas switch of the all-canvases exports and the
// stacked raster. Sizes and names are worked out in raster-plan.js, the SVG text in svg.js.
import { buildTreeIndex } from "../layout/tree-index.js";
import { createMetrics } from "../layout/metrics.js";
import { nodeRect } from "../layout/layout.js";
import { layoutSummaries } from "../layout/summary-geometry.js";
import { branchSide } from "../model/tree.js";
import { MAX_RASTER_PIXELS } from "../model/constants.js";
import { bytesBlob, bytesOf } from "./bytes.js";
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

  const picturesIn = async (elements) => {
    const images = elements.flatMap((el) => [...el.querySelectorAll("img")]);
    await Promise.all(images.map(pictureReady));
  };

  /**
   * The SVG that drawing `map` with its central topic selected and then building the SVG
   * gives, worked out from the sizes the editor measures (canvas.measuredLayout) without
   * drawing the map on screen.
   */
  async function svgOfMap(map) {
    const selection = { selectedId: map.rootId, selectedIds: new Set([map.rootId]) };
    const { index, metrics, positions, sizeOf } = await canvas.measuredLayout(map, selection, picturesIn);
    const rectOf = (id) => {
      const pos = positions.get(id);
      if (!pos) return null;
      const { width, height } = sizeOf(id);
      return nodeRect(pos, width, height);
    };
    const summaries = layoutSummaries({
      map,
      positions,
      visibleIds: index.visible,
      rectOf,
      sideOf: (id) => branchSide(map, id),
      measure: canvas.measurer.measure,
    });
    return buildSvgDocument({ map, index, positions, sizeOf, metrics, summaries: [...summaries.values()], wrap: wrapExportText, fontBox });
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

  /**
   * A raster of the current drawing at `scale`, within `budget` pixels. The picture it was
   * drawn from goes once the raster is encoded or released.
   */
  async function exportCanvas(scale = PNG_SCALE, budget = MAX_RASTER_PIXELS) {
    const vector = buildExportSvg();
    return rasterOf(vector, scale, budget, { keepImage: true });
  }

  // With `keepImage` the loaded picture is let go later (dropSource): letting go of a large
  // one takes the page a while (about 0.15 s at 10,000 topics), which is better spent while
  // the shell encodes the pixels than before they are handed over.
  async function rasterOf(vector, scale, budget, { keepImage = false } = {}) {
    const plan = rasterSize(vector.width, vector.height, scale, budget);
    const image = await loadSvgImage(vector);
    const raster = doc.createElement("canvas");
    raster.width = plan.width;
    raster.height = plan.height;
    // Its pixels are read back for the encoder: a canvas kept in memory hands them over
    // several times faster than one kept for the compositor (WebKitGTK), and draws no slower.
    const context = raster.getContext("2d", READ_BACK);
    if (!context) throw new Error(ENCODE_FAILED_MESSAGE);
    // The whole raster is paper: its last row and column, which the drawing covers only in
    // part when the scaled size is fractional, too.
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, plan.width, plan.height);
    context.scale(plan.scale, plan.scale);
    context.drawImage(image, 0, 0, vector.width, vector.height);
    if (keepImage) drawnFrom.set(raster, image);
    else dropImage(image);
    return raster;
  }

  // The engine's canvas encoder takes seconds for a large picture; the shell's takes a
  // fraction of that for the same pixels, read back band by band.
  // Answers once the last band is on its way, with the promise of the encoded file: the
  // shell encodes in its own process, so the page may draw the next picture meanwhile.
  // `sent()` is called once the last band is on its way (by a shell that says so).
  async function handedNatively(encode, raster, type, quality, sent = () => {}) {
    const context = raster.getContext("2d");
    if (!context) throw new Error(ENCODE_FAILED_MESSAGE);
    const { width, height } = raster;
    const jpegQuality = Math.round(quality * 100);
    const bands = pixelBands(width, height);
    let answer = null;
    let previous = null;
    for (const band of bands) {
      // Read while the band before is still on its way; sent one after the other, in order.
      const pixels = new Uint8Array(context.getImageData(0, band.top, width, band.rows).data.buffer);
      if (previous) await previous;
      const last = band === bands[bands.length - 1];
      const request = { width, height, top: band.top, type, quality: jpegQuality, pixels: [pixels] };
      const answered = last ? encode(request, sent) : encode(request);
      if (last) answer = answered;
      else previous = answered;
    }
    // Wrapped, so that awaiting the hand-over does not wait for the file.
    return {
      file: answer.then((last) => {
        if (!(last?.bytes instanceof Uint8Array) || last.bytes.length === 0) throw new Error(ENCODE_FAILED_MESSAGE);
        return bytesBlob(last.bytes, type);
      }),
    };
  }

  /**
   * Starts encoding a raster: answers {done}, the promise of its encoded bytes, once its
   * pixels are no longer read. Without `release` the raster must be kept until `done`
   * settles (the page encodes it itself when the shell cannot); with it, its memory is given
   * back as soon as its last band is on its way to the shell, which then encodes alone (a
   * failure of the shell from then on fails the file).
   */
  async function startCanvasBlob(raster, type, quality = JPEG_QUALITY, { release = false } = {}) {
    const encode = nativeEncoder();
    // Once the pixels are no longer read; with `release` the raster goes too, once. When the
    // shell has the last band this comes while it still encodes: after that the page cannot
    // encode the pixels itself.
    let released = false;
    const letGoOnce = () => {
      dropSource(raster);
      if (!release || released) return;
      released = true;
      releaseCanvas(raster);
    };
    const pageEncodedOnce = () => {
      const done = pageEncoded(raster, type, quality);
      done.then(letGoOnce, letGoOnce);
      return done;
    };
    const fallBack = (error) => {
      console.warn("the shell could not encode the picture, the page does:", error);
      return pageEncodedOnce();
    };
    if (encode && raster.width > 0 && raster.height > 0) {
      let file;
      try {
        ({ file } = await handedNatively(encode, raster, type, quality, letGoOnce));
      } catch (error) {
        return { done: fallBack(error) };
      }
      const done = file.catch((error) => {
        if (released) throw error;
        return fallBack(error);
      });
      return { done: done.then((blob) => (letGoOnce(), blob)) };
    }
    return { done: pageEncodedOnce() };
  }

  /** The encoded bytes of a raster; PNG takes no quality, JPEG 0.94. `options`: as startCanvasBlob's. */
  async function canvasBlob(raster, type, quality = JPEG_QUALITY, options = {}) {
    return (await startCanvasBlob(raster, type, quality, options)).done;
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

  // A frame of the page, then `next(done)`; never longer than FRAME_WAIT_MS, as a hidden
  // page draws no frames.
  function frameThen(next) {
    return new Promise((resolve) => {
      const timer = win.setTimeout(resolve, FRAME_WAIT_MS);
      win.requestAnimationFrame(() =>
        next(() => {
          win.clearTimeout(timer);
          resolve();
        }),
      );
    });
  }

  const afterPaint = () => frameThen((done) => win.requestAnimationFrame(done));

  // Once the frame the page has asked for is drawn: what the page showed before now is on
  // its way to the screen, which shows it while the page works on (the save's busy state
  // waits the same way).
  const afterFrame = () => frameThen((done) => win.setTimeout(done, 0));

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

  /**
   * One entry per canvas in tab order: {name, title, rows, vector, raster}. The SVGs are
   * built from each canvas's measured sizes, the editor's own drawing left as it is (drawing
   * every canvas on screen and back costs more than the export's pictures), then the
   * rasters, one after the other. With `encode` ({type, quality}) each raster is
   * encoded as soon as it is drawn and its pixels are given back: the entry then holds
   * `encoded` ({width, height, bytes}) and no raster.
   */
  async function collectCanvasExports({ rasterScale = PNG_SCALE, raster = true, encode = null } = {}) {
    const canvases = [...state.canvases];
    const budget = perCanvasBudget(canvases.length);
    const entries = [];
    // The record of the canvas on screen may lag behind its live map.
    const active = state.activeCanvasId;
    const live = state.data;
    for (const target of canvases) {
      const map = target.id === active ? live : target.map;
      entries.push({
        name: target.name,
        title: canvasExportTitle({ name: target.name, map }),
        rows: outlineRows(map),
        vector: await svgOfMap(map),
        raster: null,
      });
    }
    if (!raster) return entries;
    // While the shell encodes one picture the next one is drawn; one is encoded at a time.
    let encoding = null; // {entry, width, height, done}
    const finish = async (job) => {
      encoding = null;
      const blob = await job.done;
      job.entry.encoded = { width: job.width, height: job.height, bytes: await bytesOf(blob) };
    };
    try {
      for (const entry of entries) {
        const drawn = await rasterOf(entry.vector, rasterScale, budget);
        if (!encode) {
          entry.raster = drawn;
          continue;
        }
        if (encoding) await finish(encoding).catch((error) => {
          releaseCanvas(drawn);
          throw error;
        });
        const { width, height } = drawn;
        // The raster goes as soon as the shell holds its pixels.
        const { done } = await startCanvasBlob(drawn, encode.type, encode.quality, { release: true });
        encoding = { entry, width, height, done };
      }
      if (encoding) await finish(encoding);
    } catch (error) {
      encoding?.done.catch(() => {});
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
  dropSource(raster);
  raster.width = 0;
  raster.height = 0;
}

// The loaded document of a large SVG holds an element per drawn shape: let it go as soon
// as it is no longer needed rather than when the image is collected.
function dropImage(image) {
  image.onload = image.onerror = null;
  image.removeAttribute("src");
}

// Raster -> the picture it was drawn from, while that is kept (exportCanvas).
const drawnFrom = new WeakMap();

function dropSource(raster) {
  const image = drawnFrom.get(raster);
  if (!image) return;
  drawnFrom.delete(raster);
  dropImage(image);
}
