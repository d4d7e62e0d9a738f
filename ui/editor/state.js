// The page's one editing state and the transaction every edit of the active map goes through.
// Page effects (drawing, the message line, title-bar elements, timers, the view) come in through
// configureEditor, so Node tests run commits, undo and the document installers without a page.
import {
  DEFAULT_TRANSFORM,
  MAX_HISTORY_ENTRIES,
  MAX_HISTORY_ENTRY_CHARS,
  MAX_HISTORY_SNAPSHOT_CHARS,
  PROJECT_VERSION,
} from "../model/constants.js";
import { normalizeMap, normalizeProject, normalizeViewport } from "../model/normalize.js";
import { estimatedMapChars, serializeSnapshot } from "../model/payload.js";
import { createProjectFromMap, createStarterProject } from "../model/starter.js";
import { projectTitleFromFileName } from "../model/titles.js";
import { isValidMap, isValidProject } from "../model/validate.js";
import { hasOwn } from "../model/read.js";

export const LARGE_MAP_UNDO_MESSAGE = "当前导图较大，此次操作无法加入撤销记录";
export const INVALID_DOCUMENT_MESSAGE = "导图文件结构无效或内容不完整";
export const UNSAVED_STATUS = "有未保存修改";
export const SAVED_STATUS = "已保存";
const SAVE_STATUS_DELAY_MS = 260;

// Start fields of the focus-bound edits: one undo entry per focus of these controls.
export const FOCUS_EDIT_FIELDS = Object.freeze([
  "fieldEditStart",
  "colorEditStart",
  "lineColorEditStart",
  "nodeFillColorEditStart",
  "titleEditStart",
]);

const settled = () => Promise.resolve();

function findCanvas(canvases, id) {
  return canvases.find((canvas) => canvas.id === id);
}

function initialFields(project) {
  const active = findCanvas(project.canvases, project.activeCanvasId) || project.canvases[0];
  const viewport = normalizeViewport(active.viewport);
  return {
    project,
    canvases: project.canvases,
    activeCanvasId: active.id,
    data: active.map,
    selectedId: active.map.rootId,
    selectedIds: new Set([active.map.rootId]),
    selectedSummaryId: null,
    selectedSummaryIds: new Set(),
    transform: viewport || { ...DEFAULT_TRANSFORM },
    centerInitialProjectOnStartup: !viewport,
    history: [],
    future: [],
    historyLimitWarningShown: false,
    canvasSessions: new Map(),
    isDirty: false,
    documentRevision: 0,
    saveTimer: null,
    desktopSaveQueue: settled(),
    fieldEditStart: null,
    colorEditStart: null,
    lineColorEditStart: null,
    nodeFillColorEditStart: null,
    titleEditStart: null,
    currentProjectName: "",
    pendingProjectRename: false,
    pendingProjectName: "",
    openProjectInFlight: false,
    manualSaveInFlight: null,
    pendingWindowClose: null,
    pendingSavePromptResolve: null,
    desktopStartupReady: settled(),
    pendingExportType: "",
    toastTimer: null,
    positions: new Map(),
    measuredNodeHeights: new Map(),
    summaryPositions: new Map(),
    // Where the transform last put the scroller, and the scroller's size then.
    appliedScroll: { left: 0, top: 0, width: 0, height: 0 },
    panning: null,
    marqueeSelection: null,
    nodeDrag: null,
    dropIntent: null,
    suppressNodeEditUntil: 0,
    lastNodePointerDown: { id: "", time: 0 },
    lastImagePointerDown: { id: "", time: 0 },
    projectSearchIndex: -1,
    projectSearchQuery: "",
    copiedCanvas: null,
    canvasContextTargetId: null,
    pendingDeleteCanvasId: null,
    helpCategory: "all",
  };
}

// The one editing state of the page. Other modules read and write its fields directly; the
// active map changes only through commit, undo, redo and the document installers below.
export const state = initialFields(createStarterProject());

const noop = () => {};
const defaultEffects = () => ({
  render: noop,
  // Draws a change of the selection alone; what it draws is what `render` draws.
  renderSelection: null,
  showToast: noop,
  dom: {},
  updateTransform: noop,
  centerViewAtScale: noop,
  // Ends an open topic text edit, saving it, before anything else changes or redraws the
  // map; answers whether it ended one (which drew). The end itself commits or draws.
  endOpenEdit: () => false,
  // Settles a topic editor on its way (asked for, opening on a later frame): it opens and
  // ends, saved, on the map it was asked on, with the keys held for it.
  settleEditorOnItsWay: () => false,
  // Asks the native side to drop the save target and the document lock (New).
  forgetCurrentFile: async () => {},
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (timer) => globalThis.clearTimeout(timer),
  nextFrame: (callback) =>
    typeof globalThis.requestAnimationFrame === "function"
      ? globalThis.requestAnimationFrame(callback)
      : globalThis.setTimeout(callback, 0),
});
let effects = defaultEffects();
let committing = false;
let rendering = false;

export function configureEditor(overrides) {
  effects = { ...effects, ...overrides };
}

// Fresh state and default effects; for tests.
export function resetEditor(project = createStarterProject()) {
  if (state.saveTimer) effects.clearTimeout(state.saveTimer);
  for (const key of Object.keys(state)) delete state[key];
  Object.assign(state, initialFields(project));
  effects = defaultEffects();
  committing = false;
  rendering = false;
  focusEditMaps.clear();
}

// Drawing only reads: a redraw started inside a redraw or inside a commit's change fails loudly.
function draw(drawing) {
  if (rendering) throw new Error("render: called while a redraw is running");
  if (committing) throw new Error("render: called from inside a commit's change");
  if (effects.endOpenEdit()) return;
  rendering = true;
  try {
    drawing(state);
  } finally {
    rendering = false;
  }
}

export function render() {
  draw(effects.render);
}

// After a change of the selection alone (the map untouched): the same guards and the same
// result as `render`, without a drawing pass over every topic.
export function renderSelection() {
  draw(effects.renderSelection || effects.render);
}

export const showToast = (message) => effects.showToast(message);

// Ends an open topic text edit, saving it into the map it was started on; answers whether
// one was ended. Anything that replaces the active map calls it first.
export const endOpenEdit = () => effects.endOpenEdit();

// Before the shown map is switched or undone: an editor still on its way ends on the map it
// was asked on, then any open edit ends. Typed keys so land where they were typed, however
// late the frames come that open the editor.
export function settleOpenEdits() {
  effects.settleEditorOnItsWay();
  return effects.endOpenEdit();
}

export const snapshot = () => serializeSnapshot(state.data);

export function pushSnapshot(stack, entry) {
  stack.push(entry);
  while (stack.length > MAX_HISTORY_ENTRIES) stack.shift();
  let total = stack.reduce((sum, item) => sum + item.length, 0);
  while (stack.length > 1 && total > MAX_HISTORY_SNAPSHOT_CHARS) total -= stack.shift().length;
}

// The system tooltip (`title`) and the styled bubble (`data-tooltip`) always say the same.
export function setTooltip(element, text) {
  if (!element || typeof element.setAttribute !== "function") return;
  element.setAttribute("title", text);
  element.setAttribute("data-tooltip", text);
}

function setSaveStatus(text) {
  const status = effects.dom.saveStatus;
  if (status) status.textContent = text;
}

export function setDirtyState(dirty) {
  state.isDirty = Boolean(dirty);
  const button = effects.dom.saveProjectBtn;
  if (button) {
    button.disabled = !state.isDirty;
    setTooltip(button, state.isDirty ? "保存当前修改" : "当前内容已保存");
  }
}

export function saveNow() {
  if (state.saveTimer) effects.clearTimeout(state.saveTimer);
  state.saveTimer = null;
  setSaveStatus(state.isDirty ? UNSAVED_STATUS : SAVED_STATUS);
}

export function queueSave() {
  state.documentRevision += 1;
  setDirtyState(true);
  setSaveStatus(UNSAVED_STATUS);
  if (state.saveTimer) effects.clearTimeout(state.saveTimer);
  state.saveTimer = effects.setTimeout(saveNow, SAVE_STATUS_DELAY_MS);
}

export const activeCanvas = () => findCanvas(state.canvases, state.activeCanvasId);

export function syncActiveCanvas() {
  const canvas = activeCanvas();
  if (!canvas) return;
  canvas.map = state.data;
  const viewport = normalizeViewport(state.transform);
  if (viewport) canvas.viewport = viewport;
  else delete canvas.viewport;
}

// The project as a document file holds it; the canvases are the live list, serialise at once.
export function projectPayload() {
  syncActiveCanvas();
  return { version: PROJECT_VERSION, activeCanvasId: state.activeCanvasId, canvases: state.canvases };
}

function selectionCopy() {
  return {
    selectedId: state.selectedId,
    selectedIds: new Set(state.selectedIds),
    selectedSummaryId: state.selectedSummaryId,
    selectedSummaryIds: new Set(state.selectedSummaryIds),
  };
}

// Puts the map back to a snapshot without replacing the record, so the canvas and any holder
// of `data` keep seeing the active map.
function restoreMapInPlace(map, text) {
  const previous = JSON.parse(text);
  for (const key of Object.keys(map)) delete map[key];
  Object.assign(map, previous);
}

// Runs one edit of the active map. `change(map, state)` edits it in place and may move the
// selection. Returns whether the map changed. A change that throws leaves the map and the
// selection as they were and records nothing; the error goes on to the caller's message.
export function commit(change, { skipHistory = false } = {}) {
  if (committing) throw new Error("commit: a transaction is already running");
  if (rendering) throw new Error("commit: called during a redraw");
  effects.endOpenEdit();
  committing = true;
  let changed = false;
  let failure = null;
  try {
    const map = state.data;
    let before = null;
    if (estimatedMapChars(map) <= MAX_HISTORY_ENTRY_CHARS) {
      state.historyLimitWarningShown = false;
      before = serializeSnapshot(map);
    }
    const selection = selectionCopy();
    try {
      change(map, state);
    } catch (error) {
      failure = error;
    }
    if (failure && before !== null) {
      restoreMapInPlace(map, before);
      Object.assign(state, selection);
    } else {
      // A map too large to snapshot counts as changed by every transaction, also by one that
      // failed part-way: what ran of it stays and must not go unsaved.
      changed = before === null || serializeSnapshot(map) !== before;
      if (changed) {
        map.templateEdited = true;
        if (!skipHistory) {
          if (before !== null) pushSnapshot(state.history, before);
          else if (!state.historyLimitWarningShown) {
            effects.showToast(LARGE_MAP_UNDO_MESSAGE);
            state.historyLimitWarningShown = true;
          }
          state.future = [];
        }
        queueSave();
      }
    }
  } finally {
    committing = false;
  }
  if (failure) {
    if (changed) render();
    throw failure;
  }
  render();
  return changed;
}

function repairSelection() {
  const { nodes, summaries } = state.data;
  state.selectedIds = new Set([...state.selectedIds].filter((id) => hasOwn(nodes, id)));
  if (state.selectedId !== null && !hasOwn(nodes, state.selectedId)) state.selectedId = state.data.rootId;
  const summaryIds = new Set((summaries || []).map((summary) => summary.id));
  state.selectedSummaryIds = new Set([...state.selectedSummaryIds].filter((id) => summaryIds.has(id)));
  if (state.selectedSummaryId !== null && !state.selectedSummaryIds.has(state.selectedSummaryId)) {
    const remaining = [...state.selectedSummaryIds];
    state.selectedSummaryId = remaining.length ? remaining[remaining.length - 1] : null;
  }
  if (state.selectedIds.size === 0 && state.selectedId !== null) state.selectedIds.add(state.selectedId);
}

function restoreFrom(source, target) {
  if (committing) throw new Error("undo/redo: called inside a commit");
  settleOpenEdits();
  if (source.length === 0) return false;
  pushSnapshot(target, snapshot());
  state.data = JSON.parse(source.pop());
  syncActiveCanvas();
  repairSelection();
  queueSave();
  render();
  return true;
}

export const undo = () => restoreFrom(state.history, state.future);
export const redo = () => restoreFrom(state.future, state.history);

// Focus-bound edits: every keystroke is a commit with skipHistory; the whole focus becomes
// one undo entry when the control lets go. A start snapshot belongs to the map it was taken
// of: once `data` is another map (a document opened, New, a canvas switch, undo) it is
// stale and never lands in this map's history.
const focusEditMaps = new Map(); // field -> the map its start snapshot was taken of

function checkFocusField(field) {
  if (!FOCUS_EDIT_FIELDS.includes(field)) throw new Error(`unknown focus edit field ${field}`);
}

function heldStart(field) {
  if (state[field] !== null && focusEditMaps.get(field) !== state.data) state[field] = null;
  return state[field];
}

export function beginFocusEdit(field) {
  checkFocusField(field);
  // A start still held (its blur never came, or a late focus followed the first input)
  // keeps the edit's first state: a new one would leave the changes since without an entry.
  if (heldStart(field) !== null) return;
  state[field] = snapshot();
  focusEditMaps.set(field, state.data);
}

/**
 * One input of a focus-bound edit. With a field, the start snapshot is taken here when none
 * is held: a colour input's chooser takes the focus away while it is open (see
 * ui/engine.js), so its edit may begin with an input rather than a focus.
 */
export function focusEditInput(change, field = null) {
  if (field !== null) {
    checkFocusField(field);
    if (heldStart(field) === null) beginFocusEdit(field);
  }
  return commit(change, { skipHistory: true });
}

// Returns whether an undo entry was recorded.
export function endFocusEdit(field) {
  checkFocusField(field);
  const start = heldStart(field);
  let recorded = false;
  if (start !== null && start !== snapshot()) {
    pushSnapshot(state.history, start);
    state.future = [];
    recorded = true;
  }
  state[field] = null;
  focusEditMaps.delete(field);
  render();
  return recorded;
}

/** Forgets every running focus-bound edit; its start belongs to a map being replaced. */
export function dropFocusEdits() {
  for (const field of FOCUS_EDIT_FIELDS) state[field] = null;
  focusEditMaps.clear();
}

// Runs save operations strictly one after another; a failed one never blocks the next.
export function enqueueDesktopSave(operation) {
  const run = state.desktopSaveQueue.then(() => operation());
  state.desktopSaveQueue = run.then(noop, noop);
  return run;
}

// What installing another document resets: the selection on its central topic, the stacks,
// the canvas sessions, the pending rename and any running focus-bound edit, whose start
// snapshot belongs to the map being replaced.
function installProject(project) {
  const active = findCanvas(project.canvases, project.activeCanvasId) || project.canvases[0];
  state.project = project;
  state.canvases = project.canvases;
  state.activeCanvasId = active.id;
  state.data = active.map;
  state.selectedId = active.map.rootId;
  state.selectedIds = new Set([active.map.rootId]);
  state.selectedSummaryId = null;
  state.selectedSummaryIds = new Set();
  state.history = [];
  state.future = [];
  state.historyLimitWarningShown = false;
  state.canvasSessions = new Map();
  state.pendingProjectRename = false;
  state.pendingProjectName = "";
  dropFocusEdits();
  return active;
}

// An opened value repaired into a project, the editor untouched. Throws the user's message
// when the value is neither a project nor a bare map.
export function prepareImportedProject(value) {
  if (isValidProject(value)) return repairCheckedValue(value, true);
  if (isValidMap(value)) return repairCheckedValue(value, false);
  throw new Error(INVALID_DOCUMENT_MESSAGE);
}

// The same repair for a value whose check the caller has just made (a large map's check is
// a walk of every topic, worth doing once): a project when `isProject`, else a bare map.
export function repairCheckedValue(value, isProject) {
  return isProject ? normalizeProject(value) : createProjectFromMap(normalizeMap(value));
}

// The only way an opened, dropped or imported value becomes the document. Throws the user's
// message, changing nothing, when the value is neither a project nor a bare map.
export function applyImportedProject(value, fileName = "") {
  return installPreparedProject(prepareImportedProject(value), fileName);
}

// A project from prepareImportedProject becomes the document. With `titleFromFileName` the
// map takes its title from the file name (as syncTitleFromFileName without marking it
// changed) before the one drawing: a second pass over a large map costs as much as a click.
export function installPreparedProject(project, fileName = "", { titleFromFileName = false } = {}) {
  const active = installProject(project);
  const viewport = normalizeViewport(active.viewport);
  state.transform = viewport || { ...DEFAULT_TRANSFORM };
  state.centerInitialProjectOnStartup = false;
  state.currentProjectName = typeof fileName === "string" ? fileName : "";
  setDirtyState(false);
  state.documentRevision = 0;
  saveNow();
  if (titleFromFileName) retitle(fileName, false);
  render();
  // On the next frame, for the map installed here only: a canvas switched to before it keeps
  // its own view.
  const shown = state.data;
  effects.nextFrame(() => {
    if (state.data !== shown) return;
    if (viewport) effects.updateTransform();
    else effects.centerViewAtScale(1);
  });
  return project;
}

function retitle(fileName, markDirty) {
  const nextTitle = projectTitleFromFileName(fileName);
  if (!nextTitle || nextTitle === state.data.title) return false;
  state.data.title = nextTitle;
  if (markDirty) {
    state.data.templateEdited = true;
    state.documentRevision += 1;
    setDirtyState(true);
  }
  syncActiveCanvas();
  return true;
}

// Takes the map title from a file name; answers whether the title changed.
export function syncTitleFromFileName(fileName, { markDirty = true } = {}) {
  if (!retitle(fileName, markDirty)) return false;
  render();
  return true;
}

// New: a starter document without a file; it counts as changed. The revision keeps counting.
// The native side lets go of the save target first: were it refused, a starter document
// shown over the old target would be written over the previous file by the next save, so
// the refusal goes to the caller and the old document stays.
export async function startNewProject() {
  await effects.forgetCurrentFile();
  installProject(createStarterProject());
  state.transform = { ...DEFAULT_TRANSFORM };
  state.currentProjectName = "";
  queueSave();
  render();
  const shown = state.data;
  effects.nextFrame(() => state.data === shown && effects.centerViewAtScale(1));
}
