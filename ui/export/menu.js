// The 导出 button, its menu, the scope dialog and the dispatch to the writers. One export
// runs at a time; while it runs the editor takes no input, since an all-canvases export
// shows each canvas in turn through the live editor and an edit would land in the wrong one.
import { outlineRows } from "./outline-rows.js";
import { releaseRasters, svgBlob } from "./picture.js";
import {
  JPEG_QUALITY, JPG_SCALE, PNG_SCALE, exportDoneMessage, exportStartMessage, exportStem, exportTypeOf,
} from "./raster-plan.js";
import { EXPORT_BUSY_MESSAGE as BUSY_MESSAGE } from "../editor/export-busy.js";

export const CANCELED_MESSAGE = "已取消导出";
export const FAILED_MESSAGE = "导出失败，请重试";
export const UNSUPPORTED_MESSAGE = "不支持的导出格式";
const MENU_GAP = 7;
// The start message is shown again while the export runs, so progress stays on screen.
const PROGRESS_REPEAT_MS = 1500;

// The PDF, Word and Excel writers are loaded by their first export (which holds the editor
// busy meanwhile), not at start-up.
const documentWriters = () => import("./documents.js");

const ownMessage = (error) => (error && typeof error.message === "string" && error.message ? error.message : "");

/** An error carrying the user's message. */
const fail = (message) => {
  throw new Error(message);
};

/**
 * `picture`: createPictureExport's operations; `downloadBlob(name, blob)`; `exportEditableProject(scope)`;
 * `state`; `showToast`; `closeToolbarPopovers()`; `doc`, `win`: the page.
 */
export function createExportMenu({ picture, downloadBlob, exportEditableProject, state, showToast, closeToolbarPopovers = () => {}, doc = document, win = window, logError = console.error }) {
  const el = (id) => doc.getElementById(id);
  let running = false;
  let reduced = null; // set by a raster export that had to be made smaller

  const services = {
    exportCanvas: (scale, budget) => picture.exportCanvas(scale, budget),
    canvasBlob: (raster, type, quality, options) => picture.canvasBlob(raster, type, quality, options),
    downloadBlob: (name, blob) => downloadBlob(name, blob),
    mapTitle: () => state.data.title,
    outlineRows: () => outlineRows(state.data),
  };

  // The raster is this export's own: let go once encoded, or as soon as the shell holds it.
  async function rasterFile(raster, type, name) {
    const blob = await picture.canvasBlob(raster, type, JPEG_QUALITY, { release: true });
    return downloadBlob(name, blob);
  }

  const current = {
    png: async (stem) => rasterFile(await picture.exportCanvas(PNG_SCALE), "image/png", `${stem}.png`),
    jpg: async (stem) => rasterFile(await picture.exportCanvas(JPG_SCALE), "image/jpeg", `${stem}.jpg`),
    svg: (stem) => downloadBlob(`${stem}.svg`, svgBlob(picture.buildExportSvg())),
    pdf: async (stem) => (await documentWriters()).exportPdf(services, stem),
    word: async (stem) => (await documentWriters()).exportWord(services, stem),
    excel: async (stem) => (await documentWriters()).exportExcel(services, stem),
  };

  async function exportAllCanvases(type) {
    const stem = exportStem(state.data.title, "all");
    if (type === "svg") {
      const entries = await picture.collectCanvasExports({ raster: false });
      return downloadBlob(`${stem}.svg`, picture.combinedSvgBlob(entries));
    }
    const writers = type === "excel" || type === "pdf" || type === "word" ? await documentWriters() : null;
    if (type === "excel") return writers.createExcelBlob(await picture.collectCanvasExports({ raster: false }), services).then((blob) => downloadBlob(`${stem}.xlsx`, blob));
    if (type === "png" || type === "jpg") {
      const stacked = await picture.stackedCanvasRaster(type === "jpg" ? JPG_SCALE : PNG_SCALE);
      reduced = stacked.reduced;
      return rasterFile(stacked.canvas, type === "jpg" ? "image/jpeg" : "image/png", `${stem}.${type}`);
    }
    if (type !== "pdf" && type !== "word") fail(UNSUPPORTED_MESSAGE);
    // The PDF and Word pictures are encoded as each canvas is drawn.
    const encode = type === "pdf" ? { type: "image/jpeg", quality: JPEG_QUALITY } : { type: "image/png" };
    const entries = await picture.collectCanvasExports({ rasterScale: PNG_SCALE, encode });
    try {
      if (type === "pdf") return downloadBlob(`${stem}.pdf`, await writers.createPdfBlob(entries, services));
      return downloadBlob(`${stem}.docx`, await writers.createWordBlob(entries, services));
    } finally {
      releaseRasters(entries);
    }
  }

  /** False when the save dialog was canceled, true once written; throws the user's message. */
  async function runScopedExport(type, scope) {
    if (type === "project") return exportEditableProject(scope);
    if (!Object.hasOwn(current, type)) fail(UNSUPPORTED_MESSAGE);
    if (scope === "current") return picture.settleDrawing().then(() => current[type](exportStem(state.data.title, "current")));
    return exportAllCanvases(type);
  }

  // --- one export at a time, the editor held still meanwhile ---

  const blockKey = (event) => {
    // A dialog shown during the export (the unsaved-changes prompt) keeps its keys.
    if (event.target?.closest?.("dialog[open]")) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  // Registered once, acting only while busy: adding or removing a wheel handler after a large
  // SVG picture was loaded makes the engine lay out every topic again (ui/engine.js).
  const blockWheel = (event) => {
    if (running) event.preventDefault();
  };

  function setBusy(busy) {
    const overlay = el("exportBusyOverlay");
    if (overlay) overlay.hidden = !busy;
    doc.documentElement.classList.toggle("export-busy", busy);
    el("exportBtn")?.setAttribute("aria-busy", busy ? "true" : "false");
    for (const type of ["keydown", "keypress", "keyup"]) {
      if (busy) win.addEventListener(type, blockKey, true);
      else win.removeEventListener(type, blockKey, true);
    }
  }

  /** Runs `task` unless an export is already running (then refuses with a message). */
  async function exclusive(task) {
    if (running) fail(BUSY_MESSAGE);
    running = true;
    setBusy(true);
    try {
      // The message and the busy state are drawn before the work holds the page.
      await picture.afterFrame();
      return await task();
    } finally {
      setBusy(false);
      running = false;
    }
  }

  async function runChosenExport(type, scope) {
    if (running) {
      showToast(BUSY_MESSAGE);
      return;
    }
    const start = exportStartMessage(type, scope);
    showToast(start);
    const repeat = win.setInterval(() => showToast(start), PROGRESS_REPEAT_MS);
    reduced = null;
    try {
      const written = await exclusive(() => runScopedExport(type, scope));
      win.clearInterval(repeat);
      showToast(written === false ? CANCELED_MESSAGE : exportDoneMessage(type, reduced));
    } catch (error) {
      win.clearInterval(repeat);
      logError(error);
      showToast(ownMessage(error) || FAILED_MESSAGE);
    }
  }

  // --- the menu and the scope dialog ---

  function placeMenu(menu, button) {
    const box = button.getBoundingClientRect();
    menu.style.top = `${box.bottom + MENU_GAP}px`;
    menu.style.left = `${box.right - menu.getBoundingClientRect().width}px`;
  }

  function toggleMenu() {
    const menu = el("exportMenu");
    closeToolbarPopovers();
    menu.hidden = !menu.hidden;
    if (!menu.hidden) placeMenu(menu, el("exportBtn"));
  }

  function chooseFromMenu(event) {
    const entry = event.target?.closest?.("[data-export]");
    if (!entry || !el("exportMenu").contains(entry)) return;
    el("exportMenu").hidden = true;
    if (running) {
      showToast(BUSY_MESSAGE);
      return;
    }
    state.pendingExportType = entry.dataset.export;
    openScopeDialog();
  }

  // --- the scope dialog, modal without the engine's modal state ---
  // A modal dialog makes the rest of the page inert, and with 10,000 topics the engine
  // restyles every one of them when it opens and again when it closes (about a second each
  // in WebKitGTK) — the second time right after the user chose. The dialog is therefore shown
  // as an ordinary one above a backdrop of its own, and keeps the keyboard and the focus to
  // itself the way a modal one does.
  let focusBefore = null;

  const focusables = (dialog) => [...dialog.querySelectorAll("button:not([disabled])")];

  function dialogKey(event) {
    const dialog = el("exportScopeDialog");
    if (!dialog?.open) return;
    const inside = dialog.contains(event.target);
    if (event.type === "keydown" && event.key === "Escape") {
      event.preventDefault();
      dialog.close();
    } else if (event.type === "keydown" && event.key === "Tab") {
      event.preventDefault();
      const items = focusables(dialog);
      const at = items.indexOf(doc.activeElement);
      const next = at < 0 ? 0 : (at + (event.shiftKey ? items.length - 1 : 1)) % items.length;
      items[next]?.focus();
    } else if (!inside) {
      event.preventDefault();
    }
    // Nothing behind the dialog sees the key; a key on its buttons still presses them.
    event.stopImmediatePropagation();
  }

  function openScopeDialog() {
    const dialog = el("exportScopeDialog");
    dialog.returnValue = "";
    focusBefore = doc.activeElement;
    el("exportScopeBackdrop")?.removeAttribute("hidden");
    dialog.show();
    focusables(dialog)[0]?.focus();
    for (const type of ["keydown", "keypress", "keyup"]) win.addEventListener(type, dialogKey, true);
  }

  function scopeDialogEnded() {
    for (const type of ["keydown", "keypress", "keyup"]) win.removeEventListener(type, dialogKey, true);
    el("exportScopeBackdrop")?.setAttribute("hidden", "");
    const back = focusBefore;
    focusBefore = null;
    if (back && typeof back.focus === "function" && back.isConnected) back.focus();
  }

  function scopeDialogClosed() {
    scopeDialogEnded();
    const dialog = el("exportScopeDialog");
    const type = state.pendingExportType;
    const scope = dialog.returnValue;
    state.pendingExportType = "";
    if (!type || (scope !== "current" && scope !== "all")) return;
    if (!exportTypeOf(type)) {
      showToast(UNSUPPORTED_MESSAGE);
      return;
    }
    runChosenExport(type, scope);
  }

  // A choice closes the dialog and starts the export in the same task as the press, so
  // the busy state is on before anything else can run; the close event that follows finds
  // nothing left to do.
  function scopeChosen(event) {
    const scope = event.submitter?.value;
    if (scope !== "current" && scope !== "all") return;
    event.preventDefault();
    el("exportScopeDialog").close(scope);
    scopeDialogClosed();
  }

  function bind() {
    win.addEventListener("wheel", blockWheel, { capture: true, passive: false });
    el("exportBtn").addEventListener("click", toggleMenu);
    el("exportMenu").addEventListener("click", chooseFromMenu);
    el("exportScopeDialog").addEventListener("submit", scopeChosen);
    el("exportScopeDialog").addEventListener("close", scopeDialogClosed);
  }

  return { bind, runScopedExport, exportAllCanvases, runChosenExport, exclusive, isRunning: () => running, services };
}
