// The PDF, Word and Excel exports: rasters and rows from the page, bytes from the pure writers.
//
// Services handed in by the export menu (`services`):
//   exportCanvas(scale, budget) -> Promise<canvas>   raster of the current drawing
//   canvasBlob(canvas, type, quality, {release}) -> Promise<Blob>   `release`: the canvas may go once read
//   downloadBlob(name, blob) -> Promise<boolean>      false when the user canceled
//   mapTitle() -> string                              title of the active map
//   outlineRows() -> OutlineRow[]                     rows of the active map
// Entries of an all-canvases export are the CanvasExport records {name, title, rows, vector, raster}:
// `vector` is {svg, width, height}, `raster` a canvas (or null when collected without rasters)
// whose memory is given back once the writer's promise settles, or, instead of the raster,
// `encoded`: {width, height, bytes}, its picture encoded already in the writer's format. The writers answer a Blob
// (create*) or what downloadBlob answers (export*).
import { safeName } from "../documents/names.js";
import { bytesBlob, bytesOf } from "./bytes.js";
import { wordPackage } from "./docx.js";
import { pdfBytes } from "./pdf.js";
import { CURRENT_SHEET_NAME, excelPackage, uniqueExcelSheetNames } from "./xlsx.js";

export const RASTER_MISSING_MESSAGE = "无法生成导图图片";
const JPEG_QUALITY = 0.94;
const PDF_SCALE = 2.2;
const WORD_SCALE = 2;

const MIME = {
  pdf: "application/pdf",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
};

const stemOf = (services, stem) => (stem === undefined || stem === null ? safeName(services.mapTitle()) : stem);

// The raster's pixel size and its encoded bytes; with `release` the raster is given back as
// soon as its pixels are read.
async function encodeRaster(services, raster, type, release = false) {
  if (!raster) throw new Error(RASTER_MISSING_MESSAGE);
  const { width, height } = raster;
  const quality = type === "image/jpeg" ? JPEG_QUALITY : undefined;
  const blob = await (release ? services.canvasBlob(raster, type, quality, { release }) : services.canvasBlob(raster, type, quality));
  return { width, height, bytes: await bytesOf(blob) };
}

// One after the other: every encoding holds a full-size copy of its raster. An entry
// collected with its picture already encoded (`encoded`) keeps that.
async function encodeEach(entries, services, type) {
  const encoded = [];
  for (const entry of entries) encoded.push(entry.encoded ?? (await encodeRaster(services, entry.raster, type)));
  return encoded;
}

// The current canvas's raster is this export's own: its pixels are given back as soon as
// they are read (a 32-megapixel canvas holds 128 MB until collected).
async function encodeCurrent(services, scale, type) {
  const raster = await services.exportCanvas(scale);
  try {
    return await encodeRaster(services, raster, type, true);
  } finally {
    if (raster) {
      raster.width = 0;
      raster.height = 0;
    }
  }
}

const pdfPage = ({ width, height, bytes }) => ({ width, height, jpeg: bytes });

export async function exportPdf(services, stem) {
  const name = `${stemOf(services, stem)}.pdf`;
  const page = await encodeCurrent(services, PDF_SCALE, "image/jpeg");
  return services.downloadBlob(name, bytesBlob(pdfBytes([pdfPage(page)]), MIME.pdf));
}

export async function createPdfBlob(entries, services) {
  const pages = (await encodeEach(entries, services, "image/jpeg")).map(pdfPage);
  return bytesBlob(pdfBytes(pages), MIME.pdf);
}

export async function exportWord(services, stem) {
  const name = `${stemOf(services, stem)}.docx`;
  const picture = await encodeCurrent(services, WORD_SCALE, "image/png");
  const section = { title: services.mapTitle(), rows: services.outlineRows(), ...picture, png: picture.bytes };
  return services.downloadBlob(name, bytesBlob(wordPackage([section], { current: true }), MIME.docx));
}

export async function createWordBlob(entries, services) {
  const pictures = await encodeEach(entries, services, "image/png");
  const sections = entries.map((entry, i) => ({ title: entry.title, rows: entry.rows, ...pictures[i], png: pictures[i].bytes }));
  return bytesBlob(wordPackage(sections), MIME.docx);
}

export async function exportExcel(services, stem) {
  const name = `${stemOf(services, stem)}.xlsx`;
  const sheet = { name: CURRENT_SHEET_NAME, title: services.mapTitle(), rows: services.outlineRows() };
  return services.downloadBlob(name, new Blob([excelPackage([sheet], { current: true })], { type: MIME.xlsx }));
}

// `services` is not needed: the Excel export draws no raster.
export async function createExcelBlob(entries) {
  const names = uniqueExcelSheetNames(entries);
  const sheets = entries.map((entry, i) => ({ name: names[i], title: entry.title, rows: entry.rows }));
  return new Blob([excelPackage(sheets)], { type: MIME.xlsx });
}
