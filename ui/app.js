// The editor script: the page's state, its handlers and, last, the start-up sequence.
import { setupTitleBar } from "./shell/titlebar.js";
import { installOutsidePress } from "./shell/outside-press.js";
import { installResizeRefresh } from "./shell/resize.js";
import { runStartupSequence, waitForLayoutFrames, waitForStartupPaint } from "./shell/startup.js";
import { showToast } from "./shell/toast.js";
import { state, configureEditor, render as redraw, commit, queueSave, setDirtyState } from "./editor/state.js";
import { setupCanvas } from "./canvas/canvas.js";
import { syncWindowTitle } from "./canvas/window-title.js";
import { setupEditing } from "./canvas/editing.js";
import { setupDocumentFlows } from "./documents/page.js";
import { createCanvasOperations } from "./editor/canvases.js";
import { setupCanvasTabs } from "./canvas/canvas-tabs.js";
import { createExportHandOff } from "./export/hand-off.js";
import { exportEditableProject } from "./export/editable.js";
import { setupProjectSearch } from "./search/search-panel.js";
import { setupOutline } from "./outline/outline-view.js";
import { setupHelpDialog } from "./help/help-dialog.js";

const desktopApp = globalThis.desktopApp;
const el = (id) => document.getElementById(id);

// Operations of the editor that the shell calls. Each part of the editor fills its own
// entries as it is built; until then a call site skips the missing one.
const editor = {
  buildMarkerPanel: null,
  buildCustomColorPanel: null,
  render: null,
  centerRootAtScale: null,
  focusTopicInputProxy: null,
  updateTransform: null,
  updateCanvasNavigation: null,
  finishTitleEdit: null,
  setCustomColorPopoverOpen: null,
  setZoomMenuOpen: null,
  closeToolbarPopovers: null,
  selectNode: null,
  // Installs an opened document (the open flow; the export hand-off uses it too).
  applyOpenedProject: null,
  openProjectSearch: null,
  setSearchOpen: null,
  openHelpDialog: null,
};

// The canvas: drawing pass, topic handlers, viewport and zoom control.
const canvas = setupCanvas({
  state,
  hooks: {
    setDirtyState,
    syncWindowTitle: () => syncWindowTitle(state),
    renderCanvasTabs: () => canvasTabs.renderCanvasTabs(),
    renderOutline: () => outline.renderOutline(),
  },
  actions: {
    commit,
    showToast,
    selectNode: (id, options) => editing.selectNode(id, options),
    startInlineEdit: (id, options) => editing.startInlineEdit(id, options),
    focusTopicInputProxy: () => editing.focusTopicInputProxy(),
    startNodeDrag: (event, id) => editing.pressSelect(event, id),
  },
  queueSave,
});
// Selection, topic commands, the text editor, keys and canvas gestures.
const editing = setupEditing({
  canvas,
  hooks: {
    saveProject: (saveAs) => documents.saveProject(saveAs),
    openProjectSearch: () => search.openProjectSearch(),
    setSearchOpen: (open) => search.setSearchOpen(open),
    isSearchOpen: () => search.isSearchOpen(),
  },
});
configureEditor({
  render: () => {
    canvas.render();
    editing.afterRender();
  },
  showToast,
  dom: { saveStatus: el("saveStatus"), saveProjectBtn: el("saveProjectBtn") },
  updateTransform: canvas.updateTransform,
  centerViewAtScale: canvas.centerViewAtScale,
});
Object.assign(editor, {
  render: redraw,
  centerRootAtScale: canvas.centerRootAtScale,
  updateTransform: canvas.updateTransform,
  setZoomMenuOpen: canvas.setZoomMenuOpen,
  focusTopicInputProxy: editing.focusTopicInputProxy,
  selectNode: editing.selectNode,
});

// New, open, drop, save, the title field and the unsaved-changes prompt.
const documents = setupDocumentFlows({ editor, showToast });
Object.assign(editor, {
  applyOpenedProject: documents.applyOpenedProject,
  finishTitleEdit: documents.finishTitleEdit,
});

// Canvases: sessions, the tab strip, the canvas menu and saving one canvas as a document.
const exportHandOff = createExportHandOff({
  desktop: () => globalThis.desktopApp,
  confirmSafeToReplace: documents.confirmSafeToReplaceCurrentProject,
});
const canvasOperations = createCanvasOperations({
  centerRootAtScale: (scale) => canvas.centerRootAtScale(scale),
  renderCanvasTabs: () => canvasTabs.renderCanvasTabs(),
  openDeleteDialog: (name) => canvasTabs.openDeleteDialog(name),
});
const canvasTabs = setupCanvasTabs({
  state,
  operations: canvasOperations,
  saveCanvasAs: () => exportEditableProject("current", exportHandOff.downloadBlob),
  showToast,
});
Object.assign(editor, { updateCanvasNavigation: canvasTabs.updateCanvasNavigation });

// The outline view (rebuilt by every drawing pass), project search and the help dialog.
const outline = setupOutline({
  state,
  actions: {
    commit,
    render: redraw,
    selectNode: (id) => editing.selectNode(id),
    focusTopicInputProxy: () => editing.focusTopicInputProxy(),
  },
});
// A running outline rename ends, saved, before anything redraws, like the topic editor.
configureEditor({ endOpenEdit: () => outline.finishOutlineEdit({ save: true }) || editing.endInlineEdit(true) });
const search = setupProjectSearch({
  state,
  actions: {
    switchCanvas: (id) => canvasOperations.switchCanvas(id),
    render: redraw,
    selectNode: (id) => editing.selectNode(id),
    selectSummary: (id) => editing.selectSummary(id),
    updateTransform: () => canvas.updateTransform(),
    renderConnections: () => canvas.renderConnections(),
    closeOutline: () => {
      if (!el("outlinePanel").hidden) setOutlineOpen(false);
    },
  },
});
const help = setupHelpDialog({ state });
outline.bind();
search.bind();
help.bind();
Object.assign(editor, {
  openProjectSearch: search.openProjectSearch,
  setSearchOpen: search.setSearchOpen,
  openHelpDialog: help.openHelpDialog,
});

// Opening and closing the outline view. The top-bar buttons of search, outline and help
// are bound here until the panel toggles bind them (then this block goes).
function setOutlineOpen(open) {
  if (open && search.isSearchOpen()) search.setSearchOpen(false);
  el("outlinePanel").hidden = !open;
  el("workspace").classList.toggle("outline-open", Boolean(open));
  const button = el("outlineBtn");
  button.classList.toggle("active", Boolean(open));
  button.setAttribute("aria-expanded", open ? "true" : "false");
  button.textContent = open ? "思维导图" : "大纲";
  requestAnimationFrame(() => {
    canvas.renderConnections();
    canvas.updateTransform();
  });
}
el("searchBtn").addEventListener("click", () => search.openProjectSearch());
el("closeSearchBtn").addEventListener("click", () => search.setSearchOpen(false));
el("outlineBtn").addEventListener("click", () => setOutlineOpen(el("outlinePanel").hidden));
el("closeOutlineBtn").addEventListener("click", () => setOutlineOpen(false));
el("helpBtn").addEventListener("click", () => help.openHelpDialog());

// Settles once the start-up document has been handled; already settled when none is asked for.
let desktopStartupReady = Promise.resolve();

function render() {
  editor.render?.();
}

function setupDesktopEvents() {
  desktopApp.getVersion().then(
    (version) => {
      const label = el("appVersion");
      if (label && typeof version === "string" && version) label.textContent = version;
    },
    () => {},
  );
  // The start-up document, file drops and the close guard, in that order.
  desktopStartupReady = documents.listenToShell();
}

function setupEvents() {
  if (desktopApp?.isDesktop) setupDesktopEvents();
  documents.installPageHandlers();
  setupTitleBar(desktopApp);
  installOutsidePress(editor);
  installResizeRefresh(editor);
}

runStartupSequence({
  buildMarkerPanel: () => editor.buildMarkerPanel?.(),
  buildCustomColorPanel: () => editor.buildCustomColorPanel?.(),
  setupEvents,
  render,
  startupDocument: () => desktopStartupReady,
  // The editor state's flag: opening a document at start-up clears it.
  centerPending: () => state.centerInitialProjectOnStartup,
  clearCenterPending: () => {
    state.centerInitialProjectOnStartup = false;
  },
  centerRootAtScale: (scale) => editor.centerRootAtScale?.(scale),
  waitForStartupPaint: () => waitForStartupPaint({ render }),
  unhide: () => document.documentElement.classList.remove("app-booting"),
  showReady: () => desktopApp?.showReady(),
  waitForLayoutFrames: () => waitForLayoutFrames(),
  focusTopicInputProxy: () => editor.focusTopicInputProxy?.(),
  warn: (message, error) => console.warn(message, error),
});
