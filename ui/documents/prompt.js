// The unsaved-changes prompt that guards replacing a changed document and closing the
// window. One prompt at a time: a replacement asked for while it is open is refused, a close
// request joins it, and the one decision settles both.
import { UNSAVED_STATUS, setDirtyState, state } from "../editor/state.js";

export const PROMPT_SAVE = "save";
export const PROMPT_DISCARD = "discard";
export const PROMPT_CANCEL = "cancel";
export const MAX_PROMPT_SAVES = 3;
export const CHANGED_DURING_SAVE_MESSAGE = "保存期间内容又发生变化，请再次退出并保存";
export const CLOSE_FAILED_MESSAGE = "无法退出，请重试";

/**
 * `dialog` is { isOpen(), open() }: open() shows the prompt with its result preset to cancel,
 * and the page calls `decide(result)` when it closes. `saveProject()` answers true once written.
 */
export function createUnsavedChangesPrompt({ dialog, saveProject, showToast, setSaveStatus, clearSaveTimer, logError = console.error }) {
  function confirmSafeToReplaceCurrentProject() {
    if (!state.isDirty) return Promise.resolve(true);
    if (dialog.isOpen() || state.pendingSavePromptResolve) return Promise.resolve(false);
    return new Promise((resolve) => {
      state.pendingSavePromptResolve = resolve;
      dialog.open();
    });
  }

  async function saveUntilClean() {
    for (let attempt = 0; attempt < MAX_PROMPT_SAVES; attempt += 1) {
      if (!(await saveProject())) return false;
      if (!state.isDirty) return true;
    }
    showToast(CHANGED_DURING_SAVE_MESSAGE);
    return false;
  }

  async function closeWindow(close, discarded) {
    try {
      await close();
    } catch (error) {
      logError(error);
      if (discarded) {
        setDirtyState(true);
        setSaveStatus(UNSAVED_STATUS);
      }
      showToast(CLOSE_FAILED_MESSAGE);
    }
  }

  async function decide(result) {
    const close = state.pendingWindowClose;
    const resolveReplacement = state.pendingSavePromptResolve;
    state.pendingWindowClose = null;
    state.pendingSavePromptResolve = null;
    const answer = (value) => resolveReplacement?.(value);
    if (result === PROMPT_SAVE) {
      if (!(await saveUntilClean())) return answer(false);
    } else if (result === PROMPT_DISCARD) {
      // A replacement leaves the document marked changed until the new one is installed.
      if (close) {
        clearSaveTimer();
        setDirtyState(false);
      }
    } else {
      return answer(false);
    }
    if (close) {
      answer(false); // closing wins over a waiting replacement
      return closeWindow(close, result === PROMPT_DISCARD);
    }
    return answer(true);
  }

  // Must prevent the request before its first wait: the shell destroys the window as soon as
  // the listener returns unprevented.
  function handleCloseRequest(request) {
    request.preventDefault();
    if (!state.isDirty) {
      state.pendingWindowClose = null;
      return closeWindow(() => request.close(), false);
    }
    state.pendingWindowClose = () => request.close();
    if (!dialog.isOpen()) dialog.open();
    return undefined;
  }

  return { confirmSafeToReplaceCurrentProject, decide, handleCloseRequest };
}
