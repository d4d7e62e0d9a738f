// The document flows on the page: dialogs, buttons, the drop overlay, the title field, the
// save key, and the bridge's start-up document, file drops and close requests.
import { configureEditor, startNewProject, state } from "../editor/state.js";
import { createSaveFlow, ownMessage } from "./save.js";
import { createUnsavedChangesPrompt } from "./prompt.js";
import { createOpenFlow } from "./open.js";
import { focusOnNextFrame } from "../editor/focus-later.js";
import { setupTitleEdit } from "./title-edit.js";
import { EXPORT_BUSY_MESSAGE } from "../editor/export-busy.js";

export const NEW_FAILED_MESSAGE = "新建失败，当前导图保持不变";

// A <dialog> whose buttons carry their results; it opens with cancel preset, so Escape (which
// keeps the result) answers cancel even after an earlier answer. It counts as open until its
// decision is taken: the close event comes a task after the dialog shut, and a request made
// in between joins the decision instead of opening a second prompt.
function modalDialog(element, onDecision = () => {}) {
  let awaitingDecision = false;
  element?.addEventListener("close", () => {
    awaitingDecision = false;
    onDecision(element.returnValue);
  });
  return {
    isOpen: () => Boolean(element && (element.open || awaitingDecision)),
    open() {
      if (!element || element.open || awaitingDecision) return;
      element.returnValue = "cancel";
      element.showModal();
      awaitingDecision = true;
    },
  };
}

/**
 * `editor` holds the editor's hooks (focusTopicInputProxy, exportRunning) that other parts fill.
 * Answers the flows; `listenToShell()` subscribes to the bridge (start-up document, drops,
 * close requests) and answers the start-up promise; `installPageHandlers()` wires the page.
 */
export function setupDocumentFlows({ doc = document, desktop = () => globalThis.desktopApp, editor = {}, showToast }) {
  const el = (id) => doc.getElementById(id);
  const setSaveStatus = (text) => {
    const status = el("saveStatus");
    if (status) status.textContent = text;
  };
  const nextFrame = (callback) => globalThis.requestAnimationFrame(callback);

  configureEditor({
    showToast,
    dom: { saveStatus: el("saveStatus"), saveProjectBtn: el("saveProjectBtn") },
    forgetCurrentFile: () => desktop().newProject(),
  });

  const save = createSaveFlow({
    desktop,
    showToast,
    setSaveStatus,
    readSaveStatus: () => el("saveStatus")?.textContent || "",
    // A long save shows on the whole window: a busy pointer, and busy for screen readers.
    setSaving: (saving) => {
      doc.body?.classList.toggle("is-saving", saving);
      if (saving) doc.body?.setAttribute("aria-busy", "true");
      else if (el("openBusyOverlay")?.hidden !== false) doc.body?.removeAttribute("aria-busy");
    },
  });
  const exitDialog = el("exitSaveDialog");
  const prompt = createUnsavedChangesPrompt({
    // The decision is only reached after the prompt was opened, when `prompt` exists.
    dialog: modalDialog(exitDialog, (result) => prompt.decide(result)),
    saveProject: () => save.saveProject(false),
    showToast,
    setSaveStatus,
    clearSaveTimer: () => {
      if (state.saveTimer) clearTimeout(state.saveTimer);
      state.saveTimer = null;
    },
  });
  const overlay = el("fileDropOverlay");
  const open = createOpenFlow({
    desktop,
    // The workbook reader is loaded when a workbook is first opened, not at start-up.
    loadXMind: () => import("../xmind/convert.js"),
    confirmSafeToReplace: prompt.confirmSafeToReplaceCurrentProject,
    showToast,
    // The frame after an open only focuses the proxy, and yields to a focus given since.
    nextFrame: (callback) => focusOnNextFrame(nextFrame, callback, doc),
    setDropOverlay: (visible) => {
      if (!overlay) return;
      overlay.hidden = !visible;
      overlay.setAttribute("aria-hidden", visible ? "false" : "true");
    },
    // A long open shows as a busy pointer over the window (an overlay: the save's class on
    // the body would restyle every topic of the map being drawn, twice) and to screen readers.
    setBusy: (busy) => {
      const busyOverlay = el("openBusyOverlay");
      if (busyOverlay) busyOverlay.hidden = !busy;
      if (busy) doc.body?.setAttribute("aria-busy", "true");
      else if (!doc.body?.classList.contains("is-saving")) doc.body?.removeAttribute("aria-busy");
    },
    // Installing selected the central topic alone; a selection made before this frame (a
    // click while the opened map was painting) is the user's and stays.
    afterOpen: () => editor.focusTopicInputProxy?.(),
  });
  const title = setupTitleEdit({ doc, desktop });

  async function startNewDocument() {
    try {
      await startNewProject();
    } catch (error) {
      console.error(error);
      showToast(ownMessage(error) || NEW_FAILED_MESSAGE);
    }
  }

  function listenToShell() {
    const bridge = desktop();
    const ready = bridge.onOpenProject((document) => open.openStartupDocument(document));
    // A running export swaps canvases through the editor: nothing may replace or save the
    // document under it, so a drop or a close waits for it to end.
    const exporting = () => editor.exportRunning?.() === true;
    bridge.onFileDropEvent((event) => {
      if (!exporting() || !event || event.type !== "drop") return open.handleFileDrop(event);
      open.handleFileDrop({ type: "leave" });
      return showToast(EXPORT_BUSY_MESSAGE);
    });
    bridge.onCloseRequested((request) => {
      if (!exporting()) return prompt.handleCloseRequest(request);
      request.preventDefault();
      return showToast(EXPORT_BUSY_MESSAGE);
    });
    return ready;
  }

  function installPageHandlers() {
    const newDialog = modalDialog(el("confirmDialog"), (result) => {
      if (result === "confirm") startNewDocument();
    });
    el("newMapBtn")?.addEventListener("click", () => newDialog.open());
    el("importBtn")?.addEventListener("click", () => open.openProject());
    el("saveProjectBtn")?.addEventListener("click", () => save.saveProject(false));
    el("saveAsProjectBtn")?.addEventListener("click", () => save.saveProject(true));
  }

  return {
    listenToShell,
    installPageHandlers,
    saveProject: save.saveProject,
    applyOpenedProject: open.applyOpenedProject,
    finishTitleEdit: title.finishTitleEdit,
    confirmSafeToReplaceCurrentProject: prompt.confirmSafeToReplaceCurrentProject,
  };
}
