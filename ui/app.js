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
  // Installs a document handed over at start-up (the open flow).
  applyOpenedProject: null,
};

// The canvas: drawing pass, topic handlers, viewport and zoom control.
const canvas = setupCanvas({
  state,
  hooks: { setDirtyState, syncWindowTitle: () => syncWindowTitle(state) },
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
const editing = setupEditing({ canvas });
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
  desktopStartupReady = desktopApp.onOpenProject(async (document, options) => {
    await editor.applyOpenedProject?.(document, options);
  });
  // No close guard yet: with no listener the shell destroys the window on a close request.
}

function setupEvents() {
  if (desktopApp?.isDesktop) setupDesktopEvents();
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
