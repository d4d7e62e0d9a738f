// The editable export: the whole project, or the active canvas alone as a document of its
// own, in the same text form as a saved document.
import { PROJECT_VERSION } from "../model/constants.js";
import { serializeProject } from "../model/payload.js";
import { activeCanvas, projectPayload, state, syncActiveCanvas } from "../editor/state.js";
import { safeName } from "../documents/names.js";
import { MAX_PROJECT_FILE_BYTES } from "../model/constants.js";
import { tooLargeToSaveMessage, writtenSize } from "../model/written-size.js";

export const EDITABLE_TYPE = "application/json;charset=utf-8";
const ALL_CANVASES = "全部画布";

/** The file name and text of an editable export of `scope` ("all" or "current"). */
export function editableExport(scope) {
  syncActiveCanvas();
  const canvas = activeCanvas();
  const content =
    scope === "all"
      ? projectPayload()
      : { version: PROJECT_VERSION, activeCanvasId: state.activeCanvasId, canvases: [canvas] };
  // A file the editor could not open again is refused before anything is built or written.
  const size = writtenSize(content, MAX_PROJECT_FILE_BYTES);
  if (size > MAX_PROJECT_FILE_BYTES) throw new Error(tooLargeToSaveMessage(content, size));
  const part = scope === "all" ? ALL_CANVASES : canvas.name;
  return { name: `${safeName(state.data.title)}-${safeName(part)}.kmind`, text: serializeProject(content) };
}

/** Hands the export to `downloadBlob`; answers its false (canceled) or true (written). */
export function exportEditableProject(scope, downloadBlob) {
  const { name, text } = editableExport(scope);
  // The whole project's file holds every change up to this revision; one canvas's does not.
  const options = scope === "all" ? { holdsRevision: state.documentRevision } : {};
  return downloadBlob(name, new Blob([text], { type: EDITABLE_TYPE }), options);
}
