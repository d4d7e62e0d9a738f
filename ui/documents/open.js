// Replacing the open document: Open, a dropped file, the start-up document. What was read is
// checked before its file becomes the save target, and a changed document is offered to the
// unsaved-changes prompt first.
import { createStarterProject } from "../model/starter.js";
import { isValidMap, isValidProject } from "../model/validate.js";
import { MAX_PROJECT_FILE_BYTES } from "../model/constants.js";
import { tooLargeToOpenMessage, writtenSize } from "../model/written-size.js";
import {
  INVALID_DOCUMENT_MESSAGE,
  installPreparedProject,
  repairCheckedValue,
  saveNow,
  setDirtyState,
  state,
} from "../editor/state.js";
import { parseRecoverableProjectJson } from "./recover-json.js";
import { isOpenableProjectName, isXMindName } from "./names.js";
import { ownMessage } from "./save.js";

export const OPEN_FAILED_MESSAGE = "无法读取这个导图文件";
export const DROP_FAILED_MESSAGE = "无法读取拖入的导图文件";
export const DROP_FAILED_LABEL = "读取拖入文件失败";
export const ONE_DROP_MESSAGE = "一次只能拖入一个导图文件";
export const DROP_KINDS_MESSAGE = "仅支持 kmind、kvmind、tqmind 和 xmind 文件";
export const RECOVERED_MESSAGE = "文件末尾不完整，已恢复可读取内容，请另存为新文件";

// An open that takes longer than this shows that it is running.
export const SLOW_OPEN_MS = 500;
// Documents about this large take longer than that to read and draw (measured in WebKitGTK:
// some 0.2 ms a topic, a topic some 200 characters of text or, compressed in a workbook,
// 10 bytes): the busy state shows at once, painted before the page is held by the work.
export const LARGE_OPEN_CHARS = 256 * 1024;
export const LARGE_OPEN_ARCHIVE_BYTES = 16 * 1024;

const asText = (value) => (value === undefined || value === null ? "" : String(value));

function archiveBytes(bytes) {
  return bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
}

function looksLarge(document) {
  if (!document || typeof document !== "object") return false;
  const { content, bytes } = document;
  if (typeof content === "string" && content.length > LARGE_OPEN_CHARS) return true;
  return Boolean(bytes) && bytes.length > LARGE_OPEN_ARCHIVE_BYTES;
}

const nextPaint = () =>
  typeof globalThis.requestAnimationFrame === "function"
    ? new Promise((resolve) => globalThis.requestAnimationFrame(() => setTimeout(resolve, 0)))
    : Promise.resolve();

/**
 * `desktop()` answers the bridge object; `loadXMind()` resolves to the workbook converters
 * (parseXMindArchive, parseXMindJson, parseXMindXml, stripXMindImageReferences);
 * `confirmSafeToReplace()` is the unsaved-changes prompt; `afterOpen()` runs on the next
 * frame (select the central topic, focus the typing proxy). `setBusy(busy)` shows that an
 * open chosen or dropped by the user is running; `afterPaint()` settles once it is painted.
 */
export function createOpenFlow({
  desktop,
  loadXMind,
  confirmSafeToReplace,
  showToast,
  setDropOverlay = () => {},
  afterOpen = () => {},
  setBusy = () => {},
  afterPaint = nextPaint,
  nextFrame = (callback) => globalThis.requestAnimationFrame(callback),
  logError = console.error,
}) {
  // The busy state while an open runs longer than half a second; a large document shows it
  // at once, painted before parsing holds the page. It ends however the operation ends.
  async function busyWhileSlow(operation, large = false) {
    let shown = false;
    const show = () => {
      shown = true;
      setBusy(true);
    };
    const timer = large ? null : setTimeout(show, SLOW_OPEN_MS);
    try {
      if (large) {
        show();
        await afterPaint();
      }
      return await operation();
    } finally {
      if (timer !== null) clearTimeout(timer);
      if (shown) setBusy(false);
    }
  }

  async function readValue(document, isXMind) {
    const format = asText(document.format);
    if (isXMind) {
      const xmind = await loadXMind();
      if (document.bytes !== undefined && document.bytes !== null) {
        return { value: await xmind.parseXMindArchive(archiveBytes(document.bytes)), recovered: false, empty: false };
      }
      // Text alone carries no pictures: their references are dropped.
      const convert = format === "xmind-xml" ? xmind.parseXMindXml : xmind.parseXMindJson;
      return { value: xmind.stripXMindImageReferences(convert(asText(document.content))), recovered: false, empty: false };
    }
    const content = asText(document.content);
    if (content.trim() === "") return { value: createStarterProject(), recovered: false, empty: true };
    const { value, recovered } = parseRecoverableProjectJson(content);
    return { value, recovered, empty: false };
  }

  // Rejects with an Error carrying the user's message, or with a native refusal's string.
  // Everything that can refuse the document (reading, checking, repairing) runs before the
  // save target moves, so a refused document never becomes the file the next save writes.
  // The start-up document takes applyNow alone: it is installed before the window shows.
  function applyOpenedProject(document) {
    return busyWhileSlow(() => applyNow(document), looksLarge(document));
  }

  async function applyNow(document) {
    if (!document || typeof document !== "object") throw new Error(INVALID_DOCUMENT_MESSAGE);
    const name = asText(document.name);
    const isXMind = isXMindName(name) || asText(document.format).startsWith("xmind-");
    const { value, recovered, empty } = await readValue(document, isXMind);
    const isProject = isValidProject(value);
    if (!isProject && !isValidMap(value)) throw new Error(INVALID_DOCUMENT_MESSAGE);
    const project = repairCheckedValue(value, isProject);
    // A document that opens but could never be saved is said so now, not at the first save.
    // Counted to four times the limit, so the message can give the size up to there.
    const size = writtenSize(project, MAX_PROJECT_FILE_BYTES * 4);
    const tooLarge = size > MAX_PROJECT_FILE_BYTES ? tooLargeToOpenMessage(project, size) : "";
    // The save target follows what the editor will show; a refusal keeps the old document.
    if (isXMind || recovered) await desktop().newProject();
    else if (document.path) await desktop().activateProjectPath(asText(document.path));
    // The title follows the file name, unchanged in the document's changed flag.
    installPreparedProject(project, name, { titleFromFileName: true });
    if (recovered) {
      setDirtyState(true);
      saveNow(); // the status line says so too
    }
    nextFrame(afterOpen);
    if (tooLarge) showToast(tooLarge);
    else if (recovered) showToast(RECOVERED_MESSAGE);
    else if (isXMind) showToast(`已导入 ${name}，可继续编辑`);
    else if (empty) showToast(`已新建 ${name}`);
    else showToast(`已打开 ${name}`);
  }

  async function openProject() {
    if (state.openProjectInFlight) return;
    state.openProjectInFlight = true;
    try {
      const result = await desktop().openProject();
      if (!result || result.canceled) return;
      if (!(await confirmSafeToReplace())) return;
      await applyOpenedProject(result);
    } catch (error) {
      logError(error);
      showToast(ownMessage(error) || OPEN_FAILED_MESSAGE);
    } finally {
      state.openProjectInFlight = false;
    }
  }

  async function openDropped(paths) {
    state.openProjectInFlight = true;
    try {
      // No dialog on this road: the read is the open's own time.
      const document = await busyWhileSlow(() => desktop().openDroppedProject(paths));
      if (!(await confirmSafeToReplace())) return;
      await applyOpenedProject(document);
    } catch (error) {
      logError(DROP_FAILED_LABEL, error);
      showToast(ownMessage(error) || (typeof error === "string" && error) || DROP_FAILED_MESSAGE);
    } finally {
      state.openProjectInFlight = false;
    }
  }

  // Answers the running open, if this event started one.
  function handleFileDrop(event) {
    const type = asText(event && event.type);
    if (type === "enter") {
      setDropOverlay(true);
      return undefined;
    }
    if (type === "leave" || type === "drop") setDropOverlay(false);
    if (type !== "drop") return undefined;
    const paths = Array.isArray(event.paths) ? event.paths : [];
    if (paths.length !== 1) return showToast(ONE_DROP_MESSAGE);
    if (!isOpenableProjectName(paths[0])) return showToast(DROP_KINDS_MESSAGE);
    if (state.openProjectInFlight) return undefined;
    return openDropped(paths);
  }

  // Never rejects: a refused start-up document leaves the starter document, without a target.
  async function openStartupDocument(document) {
    try {
      await applyNow(document);
      nextFrame(afterOpen);
    } catch (error) {
      logError(error);
      showToast(ownMessage(error) || OPEN_FAILED_MESSAGE);
    }
  }

  return { applyOpenedProject, openProject, handleFileDrop, openStartupDocument };
}
