// Canvases as wholes: switching with a per-canvas session (selection, view, undo and redo),
// adding, copying and pasting, deleting. None of these is an edit of a map: they never go
// through commit and record no undo entry. Page effects come in through the factory, so
// Node tests run them without a page.
import { DEFAULT_TRANSFORM, MAX_CANVAS_NAME_CHARS, MAX_PROJECT_CANVASES } from "../model/constants.js";
import { normalizeViewport } from "../model/normalize.js";
import { cutChars, hasOwn } from "../model/read.js";
import { createStarterMap } from "../model/starter.js";
import {
  FOCUS_EDIT_FIELDS,
  settleOpenEdits,
  pushSnapshot,
  queueSave,
  render,
  showToast,
  snapshot,
  state,
  syncActiveCanvas,
} from "./state.js";

export const CANVAS_LIMIT_MESSAGE = `每个文件最多支持 ${MAX_PROJECT_CANVASES} 个画布`;
export const NOTHING_COPIED_MESSAGE = "请先复制一个画布";
export const LAST_CANVAS_MESSAGE = "至少需要保留一个画布";
const PASTE_BASE_CHARS = 20;

const findCanvas = (id) => state.canvases.find((canvas) => canvas.id === id);

// A pasted canvas's name: the base, then " 副本", then " 副本 2", " 副本 3"... until no canvas
// has it. A numbered candidate of a long base is longer than a name may be: the number is
// kept and the base shortened instead, so the cut never makes a repeat of an existing name.
export function uniqueCanvasName(baseName, canvases) {
  const base = cutChars(typeof baseName === "string" && baseName ? baseName : "画布", PASTE_BASE_CHARS);
  const taken = new Set(canvases.map((canvas) => canvas.name));
  const candidate = (suffix) => cutChars(base, MAX_CANVAS_NAME_CHARS - suffix.length) + suffix;
  let name = candidate(" 副本");
  for (let n = 2; taken.has(name); n += 1) name = candidate(` 副本 ${n}`);
  return name;
}

// "canvas-", the time in base 36, "-", four random base-36 digits; drawn again on a clash.
export function newCanvasId(canvases, now = Date.now, random = Math.random) {
  const taken = new Set(canvases.map((canvas) => canvas.id));
  for (;;) {
    const digits = Math.floor(random() * 36 ** 4).toString(36).padStart(4, "0");
    const id = `canvas-${now().toString(36)}-${digits}`;
    if (!taken.has(id)) return id;
  }
}

// The name typed into a tab's rename field, or null when the name stays.
export function renamedCanvasName(text, current) {
  const name = cutChars(String(text ?? "").trim(), MAX_CANVAS_NAME_CHARS);
  return name && name !== current ? name : null;
}

// The selection a canvas comes back with: the session's, less what no longer exists;
// without a session the central topic alone.
export function restoredSelection(map, session) {
  const nodes = map.nodes;
  const primary = session && session.selectedId !== null && hasOwn(nodes, session.selectedId) ? session.selectedId : map.rootId;
  let selectedIds = (session ? session.selectedIds : [primary]).filter((id) => hasOwn(nodes, id));
  if (selectedIds.length === 0) selectedIds = [primary];
  const summaryIds = new Set((map.summaries || []).map((summary) => summary.id));
  const summaries = (session ? session.selectedSummaryIds : []).filter((id) => summaryIds.has(id));
  let summaryId = null;
  if (session && summaries.includes(session.selectedSummaryId)) summaryId = session.selectedSummaryId;
  else if (summaries.length) summaryId = summaries[summaries.length - 1];
  if (summaries.length) {
    return { selectedId: null, selectedIds: new Set(), selectedSummaryId: summaryId, selectedSummaryIds: new Set(summaries) };
  }
  return { selectedId: primary, selectedIds: new Set(selectedIds), selectedSummaryId: null, selectedSummaryIds: new Set() };
}

/**
 * `centerRootAtScale(scale)` centres the central topic; `renderCanvasTabs()` redraws the
 * strip alone; `openDeleteDialog(name)` shows the delete dialog (its close calls
 * `finishDeleteRequest(result)`); `nextFrame(callback)`.
 */
export function createCanvasOperations({
  centerRootAtScale = () => {},
  renderCanvasTabs = () => {},
  openDeleteDialog = () => {},
  nextFrame = (callback) => globalThis.requestAnimationFrame(callback),
} = {}) {
  // Focus-bound edits started on the canvas being left end here, each as its one undo entry
  // of that canvas: their start snapshots belong to its map.
  function settleFocusEdits() {
    for (const field of FOCUS_EDIT_FIELDS) {
      const start = state[field];
      if (start === null || start === undefined) continue;
      if (start !== snapshot()) {
        pushSnapshot(state.history, start);
        state.future = [];
      }
      state[field] = null;
    }
  }

  function storeCanvasSession() {
    const canvas = findCanvas(state.activeCanvasId);
    const viewport = normalizeViewport(state.transform);
    if (canvas && viewport) canvas.viewport = viewport;
    state.canvasSessions.set(state.activeCanvasId, {
      selectedId: state.selectedId,
      selectedIds: [...state.selectedIds],
      selectedSummaryId: state.selectedSummaryId,
      selectedSummaryIds: [...state.selectedSummaryIds],
      transform: { ...state.transform },
      history: state.history,
      future: state.future,
    });
  }

  function switchCanvas(id) {
    if (id === state.activeCanvasId) return false;
    const target = findCanvas(id);
    if (!target) return false;
    settleOpenEdits();
    settleFocusEdits();
    storeCanvasSession();
    state.activeCanvasId = target.id;
    state.project.activeCanvasId = target.id;
    state.data = target.map;
    const session = state.canvasSessions.get(target.id);
    Object.assign(state, restoredSelection(target.map, session));
    state.history = session ? session.history : [];
    state.future = session ? session.future : [];
    const view = (session && normalizeViewport(session.transform)) || normalizeViewport(target.viewport);
    state.transform = view ? { ...view } : { ...DEFAULT_TRANSFORM };
    render();
    // Centred once it is laid out; a canvas switched to before that frame keeps its own view.
    const shown = state.data;
    if (!view) nextFrame(() => state.data === shown && centerRootAtScale(1));
    return true;
  }

  function appendCanvas(name, map) {
    const canvas = { id: newCanvasId(state.canvases), name, map };
    state.canvases.push(canvas);
    switchCanvas(canvas.id);
    queueSave();
    return canvas;
  }

  function addCanvas() {
    if (state.canvases.length >= MAX_PROJECT_CANVASES) {
      showToast(CANVAS_LIMIT_MESSAGE);
      return false;
    }
    const name = `画布 ${state.canvases.length + 1}`;
    const map = createStarterMap();
    map.title = name;
    appendCanvas(name, map);
    showToast(`已新建${name}`);
    return true;
  }

  function copyCanvas(id) {
    settleOpenEdits();
    settleFocusEdits();
    syncActiveCanvas();
    const canvas = findCanvas(id);
    if (!canvas) return false;
    state.copiedCanvas = { name: canvas.name, map: structuredClone(canvas.map) };
    showToast(`已复制画布“${canvas.name}”`);
    return true;
  }

  function pasteCanvas() {
    if (!state.copiedCanvas) {
      showToast(NOTHING_COPIED_MESSAGE);
      return false;
    }
    if (state.canvases.length >= MAX_PROJECT_CANVASES) {
      showToast(CANVAS_LIMIT_MESSAGE);
      return false;
    }
    const name = uniqueCanvasName(state.copiedCanvas.name, state.canvases);
    appendCanvas(name, structuredClone(state.copiedCanvas.map));
    showToast(`已粘贴为“${name}”`);
    return true;
  }

  function requestDeleteCanvas(id) {
    const canvas = findCanvas(id);
    if (!canvas) return false;
    if (state.canvases.length <= 1) {
      showToast(LAST_CANVAS_MESSAGE);
      return false;
    }
    state.pendingDeleteCanvasId = canvas.id;
    openDeleteDialog(canvas.name);
    return true;
  }

  // The delete dialog's close: only "confirm" deletes the canvas it asked about.
  function finishDeleteRequest(result) {
    const id = state.pendingDeleteCanvasId;
    state.pendingDeleteCanvasId = null;
    if (result === "confirm" && id !== null) return deleteCanvas(id);
    return false;
  }

  function deleteCanvas(id) {
    if (state.canvases.length <= 1) {
      showToast(LAST_CANVAS_MESSAGE);
      return false;
    }
    const index = state.canvases.findIndex((canvas) => canvas.id === id);
    if (index < 0) return false;
    const [removed] = state.canvases.splice(index, 1);
    if (removed.id === state.activeCanvasId) {
      switchCanvas(state.canvases[Math.min(index, state.canvases.length - 1)].id);
      state.canvasSessions.delete(removed.id);
      queueSave();
    } else {
      state.canvasSessions.delete(removed.id);
      queueSave();
      renderCanvasTabs();
    }
    showToast(`已删除画布“${removed.name}”`);
    return true;
  }

  // Keeps the new name; answers whether the name changed (which marks the document changed).
  function renameCanvas(id, text) {
    const canvas = findCanvas(id);
    const name = canvas ? renamedCanvasName(text, canvas.name) : null;
    if (!name) return false;
    canvas.name = name;
    queueSave();
    return true;
  }

  return {
    storeCanvasSession,
    switchCanvas,
    addCanvas,
    copyCanvas,
    pasteCanvas,
    requestDeleteCanvas,
    finishDeleteRequest,
    deleteCanvas,
    renameCanvas,
  };
}
