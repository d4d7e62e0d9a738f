// The canvas switcher in the canvas footer: one tab per canvas with arrows that scroll the
// row, the add button, the rename in place, the canvas menu and the delete dialog. The strip
// keeps no state of its own: every redraw brings it in line with the document's canvases.
import { MAX_CANVAS_NAME_CHARS, MAX_PROJECT_CANVASES } from "../model/constants.js";
import { ownMessage } from "../documents/save.js";
import { clampMenuPosition } from "./topic-menu.js";

export const TAB_TITLE_SUFFIX = "（双击重命名，右键打开画布菜单）";
export const ADD_TITLE = `新建画布（最多 ${MAX_PROJECT_CANVASES} 个）`;
export const ADD_LIMIT_TITLE = `已达到 ${MAX_PROJECT_CANVASES} 个画布上限`;
export const SAVED_AS_MESSAGE = "当前画布已另存为独立文件";
export const SAVE_AS_FAILED_MESSAGE = "画布另存为失败";
const OVERFLOW_SLACK = 2;

/** How far one arrow press scrolls a row `visibleWidth` wide. */
export const tabScrollStep = (visibleWidth) => Math.max(120, Math.floor(0.72 * visibleWidth));

/** Arrow states from the row's measures: hidden without overflow, else disabled at the ends. */
export function navigationState({ scrollWidth, clientWidth, scrollLeft }) {
  const overflow = scrollWidth > clientWidth + OVERFLOW_SLACK;
  if (!overflow) return { overflow, prevDisabled: true, nextDisabled: true };
  return { overflow, prevDisabled: scrollLeft <= 1, nextDisabled: scrollLeft >= scrollWidth - clientWidth - 1 };
}

/**
 * `operations`: the canvas operations (switchCanvas, addCanvas, copyCanvas, pasteCanvas,
 * requestDeleteCanvas, finishDeleteRequest, renameCanvas); `saveCanvasAs()` exports the
 * active canvas as a document of its own and answers false when the save dialog was
 * canceled; `showToast(text)`.
 */
export function setupCanvasTabs({
  state,
  operations,
  saveCanvasAs,
  showToast,
  doc = document,
  win = window,
  frame = (callback) => win.requestAnimationFrame(callback),
  logError = console.error,
}) {
  const el = (id) => doc.getElementById(id);
  const list = el("canvasTabList");
  const prev = el("canvasPrevBtn");
  const next = el("canvasNextBtn");
  const add = el("addCanvasBtn");
  const menu = el("canvasContextMenu");
  const dialog = el("deleteCanvasDialog");
  const dialogName = el("deleteCanvasName");
  const tabs = new Map(); // canvas id -> its tab, kept across redraws so a double click finds it
  let rename = null; // { id, input, finish(keep) } while a name is edited

  function newTab(id) {
    const tab = doc.createElement("button");
    tab.type = "button";
    tab.className = "canvas-tab";
    tab.setAttribute("role", "tab");
    tab.dataset.canvasId = id;
    return tab;
  }

  function renderCanvasTabs() {
    // The field is about to leave the page: WebKitGTK would fire no blur, Chromium one in
    // the middle of this rebuild. It finishes here, keeping what was typed, and only once.
    rename?.finish(true, { redraw: false });
    const seen = new Set();
    let position = 0;
    for (const canvas of state.canvases) {
      seen.add(canvas.id);
      let tab = tabs.get(canvas.id);
      if (!tab) {
        tab = newTab(canvas.id);
        tabs.set(canvas.id, tab);
      }
      // Names come from files: always text, never markup.
      if (tab.textContent !== canvas.name) tab.textContent = canvas.name;
      const title = canvas.name + TAB_TITLE_SUFFIX;
      if (tab.title !== title) tab.title = title;
      tab.setAttribute("aria-selected", canvas.id === state.activeCanvasId ? "true" : "false");
      if (list.children[position] !== tab) list.insertBefore(tab, list.children[position] || null);
      position += 1;
    }
    for (const [id, tab] of tabs) {
      if (seen.has(id)) continue;
      tab.remove();
      tabs.delete(id);
    }
    while (list.children.length > position) list.lastChild.remove();
    const full = state.canvases.length >= MAX_PROJECT_CANVASES;
    add.disabled = full;
    add.title = full ? ADD_LIMIT_TITLE : ADD_TITLE;
    frame(() => {
      revealActiveTab();
      updateCanvasNavigation();
    });
  }

  // Scrolls the row so the active tab is whole, to the nearest edge; no move when it is.
  function revealActiveTab() {
    const tab = tabs.get(state.activeCanvasId);
    if (!tab || !tab.isConnected) return;
    const row = list.getBoundingClientRect();
    const box = tab.getBoundingClientRect();
    if (box.left < row.left) list.scrollLeft -= row.left - box.left;
    else if (box.right > row.right) list.scrollLeft += box.right - row.right;
  }

  function applyNavigation() {
    const { overflow, prevDisabled, nextDisabled } = navigationState(list);
    prev.hidden = !overflow;
    next.hidden = !overflow;
    prev.disabled = prevDisabled;
    next.disabled = nextDisabled;
    return overflow;
  }

  function updateCanvasNavigation() {
    // Showing the arrows narrows the row: the ends are worked out again once it settled.
    if (applyNavigation()) frame(applyNavigation);
  }

  function scrollCanvasTabs(direction) {
    list.scrollBy({ left: direction * tabScrollStep(list.clientWidth), behavior: "smooth" });
  }

  function beginCanvasRename(canvas, tab) {
    if (rename) rename.finish(true);
    const input = doc.createElement("input");
    input.type = "text";
    input.className = "canvas-tab-input";
    input.maxLength = MAX_CANVAS_NAME_CHARS;
    input.setAttribute("aria-label", "画布名称");
    input.value = canvas.name;
    let done = false;
    const current = {
      id: canvas.id,
      input,
      finish(keep, { redraw = true } = {}) {
        if (done) return;
        done = true;
        rename = null;
        if (keep) operations.renameCanvas(canvas.id, input.value);
        input.remove();
        if (redraw) renderCanvasTabs();
      },
    };
    input.addEventListener("keydown", (event) => {
      if (event.isComposing) return;
      if (event.key === "Enter") {
        event.preventDefault();
        current.finish(true);
      } else if (event.key === "Escape") {
        event.preventDefault();
        current.finish(false);
      }
      event.stopPropagation(); // the editor's keys stay out of the field
    });
    input.addEventListener("blur", () => current.finish(true));
    rename = current;
    tab.replaceWith(input);
    tabs.delete(canvas.id); // the rebuild makes it a new tab
    input.focus();
    input.select();
  }

  function openMenu(event, canvas) {
    state.canvasContextTargetId = canvas.id;
    const topicMenu = el("nodeContextMenu");
    if (topicMenu) topicMenu.hidden = true;
    const item = (action) => menu.querySelector(`[data-canvas-action="${action}"]`);
    item("paste").disabled = !state.copiedCanvas || state.canvases.length >= MAX_PROJECT_CANVASES;
    item("delete").disabled = state.canvases.length <= 1;
    menu.hidden = false;
    const width = menu.offsetWidth;
    const height = menu.offsetHeight;
    menu.style.left = `${clampMenuPosition(event.clientX, width, win.innerWidth)}px`;
    menu.style.top = `${clampMenuPosition(event.clientY, height, win.innerHeight)}px`;
  }

  async function saveAs(id) {
    if (id !== state.activeCanvasId) operations.switchCanvas(id);
    try {
      if (await saveCanvasAs()) showToast(SAVED_AS_MESSAGE);
    } catch (error) {
      logError(error);
      showToast(ownMessage(error) || SAVE_AS_FAILED_MESSAGE);
    }
  }

  function runMenuAction(action) {
    const id = state.canvasContextTargetId;
    if (action === "copy") return operations.copyCanvas(id);
    if (action === "paste") return operations.pasteCanvas();
    if (action === "delete") return operations.requestDeleteCanvas(id);
    if (action === "save-as") return saveAs(id);
    return undefined;
  }

  const canvasOfTab = (target) => {
    const tab = target.closest?.(".canvas-tab");
    return tab && list.contains(tab) ? state.canvases.find((canvas) => canvas.id === tab.dataset.canvasId) : null;
  };

  list.addEventListener("click", (event) => {
    const canvas = canvasOfTab(event.target);
    if (canvas) operations.switchCanvas(canvas.id);
  });
  list.addEventListener("dblclick", (event) => {
    const canvas = canvasOfTab(event.target);
    if (!canvas) return;
    event.preventDefault();
    event.stopPropagation();
    beginCanvasRename(canvas, tabs.get(canvas.id));
  });
  list.addEventListener("contextmenu", (event) => {
    const canvas = canvasOfTab(event.target);
    if (!canvas) return;
    event.preventDefault();
    event.stopPropagation();
    openMenu(event, canvas);
  });
  list.addEventListener("scroll", () => updateCanvasNavigation(), { passive: true });
  prev.addEventListener("click", () => scrollCanvasTabs(-1));
  next.addEventListener("click", () => scrollCanvasTabs(1));
  add.addEventListener("click", () => operations.addCanvas());
  menu.addEventListener("click", (event) => {
    const item = event.target.closest?.("[data-canvas-action]");
    if (!item || item.disabled || !menu.contains(item)) return;
    menu.hidden = true;
    runMenuAction(item.dataset.canvasAction);
  });
  dialog.addEventListener("close", () => operations.finishDeleteRequest(dialog.returnValue));

  function openDeleteDialog(name) {
    dialogName.textContent = name;
    dialog.returnValue = "cancel";
    dialog.showModal();
  }

  return { renderCanvasTabs, beginCanvasRename, updateCanvasNavigation, scrollCanvasTabs, openDeleteDialog };
}
