// Saving: one queue, a second request joins the running save; afterwards the editor follows
// the file that was written (name, title, changed flag, status, message line).
import { ensureProjectContentSize, serializeProject } from "../model/payload.js";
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
import { firstSaveSuggestedName, safeName } from "./names.js";

export const SAVE_FAILED_STATUS = "保存失败";
export const SAVE_FAILED_MESSAGE = "保存失败，请重试";
export const TARGET_NOT_ACTIVE_MESSAGE = "保存目标未激活";

// Errors raised by the page carry the user's message; native refusals are plain strings
// and are shown with the caller's own text instead.
export function ownMessage(error) {
  return error instanceof Error && typeof error.message === "string" && error.message ? error.message : "";
}

function projectContent() {
  const content = serializeProject(projectPayload());
  ensureProjectContentSize(content);
  return content;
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
export function createSaveFlow({ desktop, showToast, setSaveStatus, today = () => new Date(), logError = console.error }) {
  function suggestedFirstName() {
    const root = state.data.nodes[state.data.rootId];
    return firstSaveSuggestedName(root ? root.label : "", today());
  }

  function projectSuggestedName() {
    if (state.pendingProjectRename && state.pendingProjectName) return `${safeName(state.pendingProjectName)}.kmind`;
    if (state.currentProjectName) return `${safeName(projectTitleFromFileName(state.currentProjectName))}.kmind`;
    return suggestedFirstName();
  }

  async function runSave(saveAs) {
    try {
      const bridge = desktop();
      if (!bridge) throw "no desktop bridge";
      let revision = state.documentRevision;
      let content = projectContent();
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
        content = projectContent();
        const again = await askNative(bridge, { content, suggestedName: name, saveAs: false, renameCurrent: false });
        if (again.canceled) throw new Error(TARGET_NOT_ACTIVE_MESSAGE);
      }
      // An edit made while the native side wrote is not in the file.
      if (state.documentRevision === revision) setDirtyState(false);
      setSaveStatus(state.isDirty ? UNSAVED_STATUS : SAVED_STATUS);
      showToast(typeof answer.warning === "string" && answer.warning ? answer.warning : `已保存 ${name}`);
      return true;
    } catch (error) {
      logError(error);
      setDirtyState(true);
      setSaveStatus(SAVE_FAILED_STATUS);
      showToast(ownMessage(error) || SAVE_FAILED_MESSAGE);
      return false;
    }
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
