// The PDF, Word and Excel writers. Until they exist every entry answers one clear message.
//
// Services handed in by the export menu (`services`):
//   exportCanvas(scale, budget) -> Promise<canvas>   raster of the current drawing
//   canvasBlob(canvas, type, quality) -> Promise<Blob>
//   downloadBlob(name, blob) -> Promise<boolean>      false when the user canceled
//   mapTitle() -> string                              title of the active map
//   outlineRows() -> OutlineRow[]                     rows of the active map
// Entries of an all-canvases export are the CanvasExport records {name, title, rows, vector, raster}:
// `vector` is {svg, width, height}, `raster` a canvas (or null when collected without rasters)
// whose memory is given back once the writer's promise settles. The writers answer a Blob
// (create*) or what downloadBlob answers (export*).
const NOT_YET = "该格式的导出暂不可用";

const notYet = async () => {
  throw new Error(NOT_YET);
};

export const exportPdf = (services, stem) => notYet(services, stem);
export const createPdfBlob = (entries, services) => notYet(entries, services);
export const exportWord = (services, stem) => notYet(services, stem);
export const createWordBlob = (entries, services) => notYet(entries, services);
export const exportExcel = (services, stem) => notYet(services, stem);
export const createExcelBlob = (entries, services) => notYet(entries, services);
