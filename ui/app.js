// The editor script: the page's state, its handlers and, last, the start-up sequence.
import { setupTitleBar } from "./shell/titlebar.js";
import { installOutsidePress } from "./shell/outside-press.js";
import { installResizeRefresh } from "./shell/resize.js";
import { centreForRevealedSize, focusTaken, runStartupSequence, waitForLayoutFrames, waitForStartupPaint, watchFirstInput } from "./shell/startup.js";
import { showToast } from "./shell/toast.js";
import { state, activeCanvas, configureEditor, render as redraw, commit, queueSave, setDirtyState } from "./editor/state.js";
import { normalizeViewport } from "./model/normalize.js";
import { setupCanvas } from "./canvas/canvas.js";
import { syncWindowTitle } from "./canvas/window-title.js";
import { setupEditing } from "./canvas/editing.js";
import { setupDocumentFlows } from "./documents/page.js";
import { createCanvasOperations } from "./editor/canvases.js";
import { setupCanvasTabs } from "./canvas/canvas-tabs.js";
import { createExportHandOff } from "./export/hand-off.js";
import { exportEditableProject } from "./export/editable.js";
import { createPictureExport } from "./export/picture.js";
import { createExportMenu } from "./export/menu.js";
import { setupArranging } from "./canvas/arrange.js";
import { setupClipboard } from "./canvas/clipboard.js";
import { copyTopicText } from "./canvas/clipboard-events.js";
import { setupPanels } from "./panels/panels.js";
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
  // The focus home to the topic input proxy when it lies inside one of the given elements
  // (what is closing), on the page or on the canvas.
  restFocus: null,
  updateTransform: null,
  updateCanvasNavigation: null,
  finishTitleEdit: null,
  setCustomColorPopoverOpen: null,
  setZoomMenuOpen: null,
  closeToolbarPopovers: null,
  selectNode: null,
  // Installs an opened document (the open flow; the export hand-off uses it too).
  applyOpenedProject: null,
  // Attaches a picture file to a topic (the clipboard's pasted pictures, the picture tool).
  attachNodeImage: null,
  openProjectSearch: null,
  setSearchOpen: null,
  openHelpDialog: null,
};

// Summaries, topic drag and drop and the width handle (set up once the canvas exists).
const arranging = {};
// The property panel and its tools (set up below, after the canvas and the clipboard).
let panels = null;

// The canvas: drawing pass, topic handlers, viewport and zoom control.
const canvas = setupCanvas({
  state,
  hooks: {
    setDirtyState,
    syncWindowTitle: () => syncWindowTitle(state),
    renderCanvasTabs: () => canvasTabs.renderCanvasTabs(),
    renderSummaries: () => arranging.renderSummaries(),
    markSummaries: () => arranging.markSummaries(),
    braces: () => arranging.braces(),
    updatePanel: (options) => panels?.updatePanel(options),
    renderOutline: () => {
      search.noteMapDrawn();
      outline.renderOutline();
    },
    renderOutlineSelection: () => outline.renderOutlineSelection(),
  },
  actions: {
    commit,
    showToast,
    selectNode: (id, options) => editing.selectNode(id, options),
    startInlineEdit: (id, options) => editing.startInlineEdit(id, options),
    focusTopicInputProxy: () => editing.focusTopicInputProxy(),
    startNodeDrag: (event, id) => arranging.startNodeDrag(event, id),
    startNodeResize: (event, id, side) => arranging.startNodeResize(event, id, side),
    nodeResizeKey: (id, side, key) => arranging.nodeResizeKey(id, side, key),
    openNotePopover: () => panels.openNotePopover(),
    openExternalUrl: (url) => panels.openExternalUrl(url),
    openImagePreview: (image) => panels.openImagePreview(image),
  },
  queueSave,
});
// Selection, topic commands, the text editor, keys and canvas gestures.
const editing = setupEditing({
  canvas,
  hooks: {
    saveProject: (saveAs) => documents.saveProject(saveAs),
    addSummaryRelative: (asSibling) => arranging.addSummaryRelative(asSibling),
    deleteSelectedSummaries: (id) => arranging.deleteSelectedSummaries(id),
    startSummaryEdit: (id) => arranging.startSummaryEdit(id),
    endSummaryEdit: () => arranging.finishSummaryEdit(),
    clearDropHint: () => arranging.clearDropHint(),
    copyTopicText,
    updatePanel: () => panels?.updatePanel(),
    openProjectSearch: () => search.openProjectSearch(),
    setSearchOpen: (open) => search.setSearchOpen(open),
    isSearchOpen: () => search.isSearchOpen(),
    outlineShown: () => outline.isShown(),
    editOutlineRow: (id, options) => outline.editRow(id, options),
  },
});
Object.assign(arranging, setupArranging({ canvas, pressSelect: editing.pressSelect, selection: editing }));
configureEditor({
  render: () => {
    canvas.render();
    editing.afterRender();
  },
  renderSelection: () => {
    canvas.renderSelection();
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
  restFocus: editing.restFocus,
  selectNode: editing.selectNode,
});

// Copying and pasting topics through the system clipboard.
const clipboard = setupClipboard({ canvas, showToast });
editor.attachNodeImage = clipboard.attachNodeImage;

// The property panel, the top bar's note, link and picture tools, the panel toggles and
// the about dialog. Created after the canvas, whose drawing passes refresh it.
panels = setupPanels({ canvas, desktop: desktopApp, hooks: editor });
Object.assign(editor, {
  buildMarkerPanel: panels.buildMarkerPanel,
  buildCustomColorPanel: panels.buildCustomColorPanel,
  setCustomColorPopoverOpen: panels.setCustomColorPopoverOpen,
  closeToolbarPopovers: panels.closeToolbarPopovers,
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
  // Opening exported files: anything but an editable document goes to its system program.
  openInSystemProgram: (path) => globalThis.desktopApp.openPath(path),
});
const canvasOperations = createCanvasOperations({
  centerRootAtScale: (scale) => canvas.centerRootAtScale(scale),
  renderCanvasTabs: () => canvasTabs.renderCanvasTabs(),
  openDeleteDialog: (name) => canvasTabs.openDeleteDialog(name),
});
const canvasTabs = setupCanvasTabs({
  state,
  operations: canvasOperations,
  saveCanvasAs: () => exportMenu.exclusive(() => exportEditableProject("current", exportHandOff.downloadBlob)),
  showToast,
});
Object.assign(editor, { updateCanvasNavigation: canvasTabs.updateCanvasNavigation });

// --- Export: the 导出 menu, the scope dialog and the picture writers ---
const exportMenu = createExportMenu({
  picture: createPictureExport({ state, canvas, render: redraw }),
  downloadBlob: exportHandOff.downloadBlob,
  exportEditableProject: (scope) => exportEditableProject(scope, exportHandOff.downloadBlob),
  state,
  showToast,
  closeToolbarPopovers: () => editor.closeToolbarPopovers?.(),
});
exportMenu.bind();
editor.exportRunning = () => exportMenu.isRunning();
// --- end of export ---

// The outline view (rebuilt by every drawing pass while it is open), project search and the help dialog.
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
      if (!el("outlinePanel").hidden) panels.setOutlineOpen(false);
    },
    restFocus: editing.restFocus,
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
  openedWithoutViewport: () => !normalizeViewport(activeCanvas()?.viewport),
  centreForRevealedSize: (what) =>
    centreForRevealedSize(() => (what === "root" ? canvas.centerRootAtScale(1) : canvas.centerViewAtScale(1))),
  waitForStartupPaint: () => waitForStartupPaint({ render }),
  unhide: () => document.documentElement.classList.remove("app-booting"),
  showReady: () => desktopApp?.showReady(),
  waitForLayoutFrames: () => waitForLayoutFrames(),
  watchInput: () => watchFirstInput(),
  focusTaken: () => focusTaken(document),
  focusTopicInputProxy: () => editor.focusTopicInputProxy?.(),
  warn: (message, error) => console.warn(message, error),
});
