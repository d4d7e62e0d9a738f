// Saving: one queue, a second request joins the running save; afterwards the editor follows
// the file that was written (name, title, changed flag, status, message line).
import { MAX_PROJECT_FILE_BYTES } from "../model/constants.js";
import { estimatedMapChars } from "../model/payload.js";
import { TooLargeToSave, createSavedForm } from "../model/saved-form.js";
import { tooLargeToSaveMessage } from "../model/written-size.js";
import { projectTitleFromFileName } from "../model/titles.js";
import {
  SAVED_STATUS,
  UNSAVED_STATUS,
  enqueueDesktopSave,
  projectPayload,
  setDirtyState,
  state,
  syncTitleFromFileName,
} from "../editor/state.js";
import { withCause } from "./failure-cause.js";
import { firstSaveSuggestedName, safeName } from "./names.js";

export const SAVE_FAILED_STATUS = "保存失败";
export const SAVE_FAILED_MESSAGE = "保存失败，请重试";
export const TARGET_NOT_ACTIVE_MESSAGE = "保存目标未激活";
export const SAVING_STATUS = "正在保存…";
// A save that takes longer than this shows that it is running.
export const SLOW_SAVE_MS = 500;
// Documents of about this many characters take longer than that to write: the status is
// painted before the page is busy serialising them.
const LARGE_DOCUMENT_CHARS = 16 * 1024 * 1024;

// Errors raised by the page carry the user's message; native refusals are plain strings
// and are shown with the caller's own text instead.
export function ownMessage(error) {
  return error instanceof Error && typeof error.message === "string" && error.message ? error.message : "";
}

// The document's bytes; canvases unchanged since the last save keep the form they had.
// Measured first: a form past the limit is never built (nor one nested too deep to build).
function projectContent(form) {
  const payload = projectPayload();
  try {
    return form.parts(payload, MAX_PROJECT_FILE_BYTES);
  } catch (error) {
    if (error instanceof TooLargeToSave) throw new Error(tooLargeToSaveMessage(payload, error.size));
    throw error;
  }
}

function looksLarge() {
  let chars = 0;
  for (const canvas of state.canvases || []) {
    chars += estimatedMapChars(canvas.map);
    if (chars > LARGE_DOCUMENT_CHARS) return true;
  }
  return false;
}

async function askNative(desktop, request) {
  const answer = await desktop.saveProject(request);
  if (!answer || typeof answer !== "object") throw "save_project gave no answer record";
  return answer;
}

/**
 * `desktop()` answers the bridge object; `setSaveStatus(text)` writes the title bar's status;
 * `today()` is the local date of a first save's name.
 */
export function createSaveFlow({
  desktop,
  showToast,
  setSaveStatus,
  setSaving = () => {},
  readSaveStatus = () => "",
  today = () => new Date(),
  logError = console.error,
  afterPaint = () => new Promise((resolve) => globalThis.requestAnimationFrame(() => setTimeout(resolve, 0))),
}) {
  const form = createSavedForm();

  function suggestedFirstName() {
    const root = state.data.nodes[state.data.rootId];
    return firstSaveSuggestedName(root ? root.label : "", today());
  }

  function projectSuggestedName() {
    if (state.pendingProjectRename && state.pendingProjectName) return `${safeName(state.pendingProjectName)}.kmind`;
    if (state.currentProjectName) return `${safeName(projectTitleFromFileName(state.currentProjectName))}.kmind`;
    return suggestedFirstName();
  }

  // The status says "正在保存…" while a save runs longer than half a second; a large
  // document says so at once, painted before serialising blocks the page.
  async function showWhileSlow(operation) {
    let shown = false;
    const before = readSaveStatus();
    const show = () => {
      shown = true;
      setSaving(true);
      setSaveStatus(SAVING_STATUS);
    };
    let timer = null;
    if (looksLarge()) {
      show();
      await afterPaint();
    } else {
      timer = setTimeout(show, SLOW_SAVE_MS);
    }
    let written = false;
    try {
      written = await operation();
      return written;
    } finally {
      if (timer !== null) clearTimeout(timer);
      if (shown) setSaving(false);
      // A canceled dialog leaves the status as it was.
      if (shown && !written) setSaveStatus(before);
    }
  }

  async function runSave(saveAs) {
    try {
      const bridge = desktop();
      if (!bridge) throw "no desktop bridge";
      return await showWhileSlow(() => writeDocument(bridge, saveAs));
    } catch (error) {
      logError(error);
      setDirtyState(true);
      setSaveStatus(SAVE_FAILED_STATUS);
      showToast(ownMessage(error) || withCause(SAVE_FAILED_MESSAGE, error));
      return false;
    }
  }

  async function writeDocument(bridge, saveAs) {
    let revision = state.documentRevision;
    let content = projectContent(form);
    const suggestedName = projectSuggestedName();
    const renameCurrent = state.pendingProjectRename && !saveAs;
    const answer = await askNative(bridge, { content, suggestedName, saveAs, renameCurrent });
    if (answer.canceled) return false;
    const name = String(answer.name);
    state.currentProjectName = name;
    state.pendingProjectRename = false;
    state.pendingProjectName = "";
    // The file name won over the map title: write once more so the file carries it.
    if (syncTitleFromFileName(name)) {
      revision = state.documentRevision;
      content = projectContent(form);
      const again = await askNative(bridge, { content, suggestedName: name, saveAs: false, renameCurrent: false });
      if (again.canceled) throw new Error(TARGET_NOT_ACTIVE_MESSAGE);
    }
    // An edit made while the native side wrote is not in the file.
    if (state.documentRevision === revision) setDirtyState(false);
    setSaveStatus(state.isDirty ? UNSAVED_STATUS : SAVED_STATUS);
    showToast(typeof answer.warning === "string" && answer.warning ? answer.warning : `已保存 ${name}`);
    return true;
  }

  // Answers true when the document was written; never rejects.
  async function saveProject(saveAs = false) {
    if (state.manualSaveInFlight) return state.manualSaveInFlight;
    const run = enqueueDesktopSave(() => runSave(saveAs === true));
    state.manualSaveInFlight = run;
    try {
      return await run;
    } finally {
      if (state.manualSaveInFlight === run) state.manualSaveInFlight = null;
    }
  }

  return { saveProject, projectSuggestedName, firstSaveSuggestedName: suggestedFirstName };
}
