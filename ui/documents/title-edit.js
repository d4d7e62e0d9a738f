// Editing the document title in the title bar; a committed edit renames the file at the next
// save. The field is also a handle that moves the window once the pointer has travelled.
import { beginFocusEdit, endFocusEdit, focusEditInput, render, state } from "../editor/state.js";

export const UNTITLED_TITLE = "未命名导图";
const DRAG_THRESHOLD_PX = 5;

export function setupTitleEdit({ doc = document, desktop }) {
  const region = doc.getElementById("documentTitleRegion");
  const field = doc.getElementById("documentTitle");
  if (!region || !field) return { finishTitleEdit: () => {} };
  let press = null;

  const editing = () => state.titleEditStart !== null;

  function beginTitleEdit() {
    if (editing()) return;
    beginFocusEdit("titleEditStart");
    region.classList.add("editing");
    field.readOnly = false;
    field.tabIndex = 0;
    field.focus();
    field.select();
  }

  function finishTitleEdit(cancel = false) {
    if (!editing()) return;
    if (cancel === true) {
      const startTitle = JSON.parse(state.titleEditStart).title;
      // Only the title goes back; the document stays marked changed and no undo entry is made.
      focusEditInput((map) => {
        map.title = startTitle;
      });
      state.titleEditStart = null;
    } else if (endFocusEdit("titleEditStart")) {
      state.pendingProjectRename = true;
      state.pendingProjectName = state.data.title;
    }
    region.classList.remove("editing");
    field.readOnly = true;
    field.tabIndex = -1;
    if (doc.activeElement === field) field.blur();
    render();
  }

  region.addEventListener("dblclick", (event) => {
    event.preventDefault();
    event.stopPropagation();
    press = null;
    beginTitleEdit();
  });
  field.addEventListener("input", () => {
    if (!editing()) return;
    const title = field.value === "" ? UNTITLED_TITLE : field.value;
    focusEditInput((map) => {
      map.title = title;
    });
  });
  field.addEventListener("keydown", (event) => {
    if (!editing() || event.isComposing) return;
    if (event.key === "Enter") {
      event.preventDefault();
      field.blur();
    } else if (event.key === "Escape") {
      event.preventDefault();
      finishTitleEdit(true);
    }
  });
  field.addEventListener("blur", () => finishTitleEdit());

  region.addEventListener("pointerdown", (event) => {
    press = !editing() && event.button === 0 ? { x: event.clientX, y: event.clientY } : null;
  });
  region.addEventListener("pointermove", (event) => {
    if (!press || editing() || (event.buttons & 1) === 0) return;
    if (Math.hypot(event.clientX - press.x, event.clientY - press.y) < DRAG_THRESHOLD_PX) return;
    press = null;
    const moving = desktop()?.startDragging?.();
    if (moving && typeof moving.catch === "function") moving.catch((error) => console.error(error));
  });
  for (const type of ["pointerup", "pointercancel", "pointerleave"]) {
    region.addEventListener(type, () => {
      press = null;
    });
  }

  return { beginTitleEdit, finishTitleEdit };
}
