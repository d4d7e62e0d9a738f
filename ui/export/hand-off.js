// Handing a finished export file to the native save dialog, and opening what was written:
// an editable document replaces the open one (and becomes the save target), any other file
// goes to its system program.
import { INVALID_DOCUMENT_MESSAGE, applyImportedProject, state } from "../editor/state.js";
import { isValidMap, isValidProject } from "../model/validate.js";
import { bytesOf } from "./bytes.js";

export const OPEN_EXPORTED_FAILED_MESSAGE = "文件已成功导出，但系统无法自动打开";
const EDITABLE_NAME = /\.(?:kmind|kvmind)$/i;

export const isEditableExportName = (path) => EDITABLE_NAME.test(String(path ?? ""));

/**
 * `desktop()` answers the bridge object. `confirmSafeToReplace()` is the unsaved-changes
 * prompt: an exported document replaces the open one only when it answers true, unless the
 * file holds the whole document as it still is (`holdsRevision`, the revision it was built at).
 * `openInSystemProgram(path)` opens any other file in its system program (the native
 * open_path); without it such a file is reported as written but not opened.
 */
export function createExportHandOff({
  desktop,
  confirmSafeToReplace = async () => true,
  openInSystemProgram = null,
  logError = console.error,
}) {
  // The written document as a checked value, or null when it holds no text.
  async function readExported(path) {
    const answer = await desktop().openProjectPath(path);
    const content = answer && typeof answer.content === "string" ? answer.content : "";
    if (!content) return null;
    const value = JSON.parse(content);
    if (!isValidProject(value) && !isValidMap(value)) throw new Error(INVALID_DOCUMENT_MESSAGE);
    return { value, name: String(answer.name ?? "") };
  }

  // Answers whether the exported document is now the editor's.
  async function openExportedFile(path, { holdsRevision = null } = {}) {
    if (!path) return false;
    if (isEditableExportName(path)) {
      let opened = await readExported(path);
      // The export is on disk already; the open document goes only when nothing unsaved is
      // lost with it: the file holds every change, or the prompt allows it.
      if (opened && holdsRevision !== state.documentRevision) {
        const wasDirty = state.isDirty;
        if (!(await confirmSafeToReplace())) return false;
        // Saved from the prompt: read again, in case that save went to this very file.
        if (wasDirty && !state.isDirty) opened = await readExported(path);
      }
      if (opened) {
        await desktop().activateProjectPath(path);
        applyImportedProject(opened.value, opened.name);
        return true;
      }
    }
    if (!openInSystemProgram) throw new Error("no program to open this file with");
    await openInSystemProgram(path);
    return false;
  }

  // False when the save dialog was canceled, true once the file is written. A refusal of
  // the native write rejects with its plain text; a failed opening with the user's message.
  // `options` go to openExportedFile.
  async function downloadBlob(name, blob, options = {}) {
    const bytes = await bytesOf(blob);
    const answer = await desktop().saveExport({ suggestedName: String(name), bytes });
    if (!answer || answer.canceled) return false;
    if (answer.path) {
      try {
        await openExportedFile(String(answer.path), options);
      } catch (error) {
        logError(error);
        throw new Error(OPEN_EXPORTED_FAILED_MESSAGE);
      }
    }
    return true;
  }

  return { downloadBlob, openExportedFile };
}
