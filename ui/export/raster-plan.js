// Sizes, scales, titles and file names of the exports, worked out before any pixel is
// drawn. Pure: no page access.
import { MAX_MULTI_RASTER_PIXELS, MAX_RASTER_DIMENSION, MAX_RASTER_PIXELS } from "../model/constants.js";
import { ENCODABLE_RASTER_PIXELS } from "../engine.js";
import { safeName } from "../documents/names.js";
import { stackedSize } from "./svg.js";

export const PNG_SCALE = 2;
export const JPG_SCALE = 2.4;
export const JPEG_QUALITY = 0.94;
export const MIN_CANVAS_BUDGET = 500000;
export const MAX_STACKED_WIDTH = 16000;
export const MAX_STACKED_HEIGHT = 30000;
export const ALL_CANVASES = "全部画布";

// The menu's entries in order: data-export value, title, description, toast label and
// the extension of the written file.
export const EXPORT_TYPES = Object.freeze([
  { type: "project", title: "可编辑导图", description: "分享后可继续打开修改", label: "可编辑导图", extension: ".kmind" },
  { type: "png", title: "PNG 图片", description: "高清无损位图", label: "PNG", extension: ".png" },
  { type: "svg", title: "SVG 矢量图", description: "可无限缩放的矢量格式", label: "SVG", extension: ".svg" },
  { type: "pdf", title: "PDF 文档", description: "适合打印和分享", label: "PDF", extension: ".pdf" },
  { type: "jpg", title: "JPG 图片", description: "高清导图图片", label: "JPG", extension: ".jpg" },
  { type: "word", title: "Word 文档", description: "导图图片与主题大纲", label: "Word", extension: ".docx" },
  { type: "excel", title: "Excel 表格", description: "结构化主题明细", label: "Excel", extension: ".xlsx" },
]);

export const exportTypeOf = (type) => EXPORT_TYPES.find((entry) => entry.type === type) || null;

const scopeText = (scope) => (scope === "all" ? ALL_CANVASES : "当前画布");

export const exportStartMessage = (type, scope) => `正在导出${scopeText(scope)}的 ${exportTypeOf(type).label}…`;

/** The closing toast; `reduced` ({width, height}) when the picture had to be made smaller. */
export function exportDoneMessage(type, reduced = null) {
  const done = `${exportTypeOf(type).label} 已导出`;
  return reduced ? `${done}（图片超出可生成的大小，已缩小为 ${reduced.width} × ${reduced.height} 像素）` : done;
}

/** The file stem of a picture or document export of the map titled `title`. */
export const exportStem = (title, scope) => (scope === "all" ? safeName(`${title}-${ALL_CANVASES}`) : safeName(title));

/**
 * The raster of a W × H drawing at `scale` within `budget` pixels: {scale, width, height}.
 * Capped per side, by the budget, and by what the engine can encode.
 */
export function rasterSize(width, height, scale = PNG_SCALE, budget = MAX_RASTER_PIXELS) {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const pixels = Math.min(budget, ENCODABLE_RASTER_PIXELS);
  let effective = Math.min(scale, MAX_RASTER_DIMENSION / w, MAX_RASTER_DIMENSION / h, Math.sqrt(pixels / (w * h)));
  const fit = () => ({ width: Math.max(1, Math.ceil(width * effective)), height: Math.max(1, Math.ceil(height * effective)) });
  let size = fit();
  // Rounding up may pass the encoder's limit by a few pixels: shrink until it does not.
  while (size.width * size.height > ENCODABLE_RASTER_PIXELS && effective > 0) {
    effective *= 0.9999;
    size = fit();
  }
  return { scale: effective, ...size };
}

// A picture is read back for the native encoder in bands of about this many bytes: the
// whole of a large one at once would double its memory in the web process.
export const BAND_BYTES = 24 * 1024 * 1024;

/** The bands ({top, rows}) in which a picture of `width` × `height` pixels is read back, top to bottom. */
export function pixelBands(width, height, bandBytes = BAND_BYTES) {
  const rows = Math.max(1, Math.floor(bandBytes / (Math.max(1, width) * 4)));
  const bands = [];
  for (let top = 0; top < height; top += rows) bands.push({ top, rows: Math.min(rows, height - top) });
  return bands;
}

/** Pixel budget of each canvas raster of an all-canvases export of `count` canvases. */
export const perCanvasBudget = (count) => Math.max(MIN_CANVAS_BUDGET, Math.floor(MAX_MULTI_RASTER_PIXELS / Math.max(1, count)));

/**
 * The stacked picture of rasters of these sizes: its natural size, the scale it is drawn at
 * and its pixel size. `reduced` says the engine's encoding limit, not the stacking cap, made
 * it smaller: the toast then says so.
 */
export function stackedRasterPlan(sizes) {
  const { width: naturalWidth, height: naturalHeight } = stackedSize(sizes);
  const capped = Math.min(1, MAX_STACKED_WIDTH / naturalWidth, MAX_STACKED_HEIGHT / naturalHeight);
  const fit = (scale) => ({ width: Math.max(1, Math.ceil(naturalWidth * scale)), height: Math.max(1, Math.ceil(naturalHeight * scale)) });
  let scale = capped;
  let size = fit(scale);
  let reduced = false;
  // Shrinks until the rounded-up size is within the limit too.
  while (size.width * size.height > ENCODABLE_RASTER_PIXELS) {
    scale = Math.min(scale * 0.999, Math.sqrt(ENCODABLE_RASTER_PIXELS / (naturalWidth * naturalHeight)));
    size = fit(scale);
    reduced = true;
  }
  return { naturalWidth, naturalHeight, scale, ...size, reduced };
}

/** The section title of a canvas: its name, with the map title when that says more. */
export function canvasExportTitle(canvas) {
  const name = String(canvas?.name ?? "");
  const title = typeof canvas?.map?.title === "string" ? canvas.map.title.trim() : "";
  return title !== "" && title !== name ? `${name} - ${title}` : name;
}
