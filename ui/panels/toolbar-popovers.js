// The top bar's note and link popovers, and opening a link through the desktop bridge. The
// page never opens an address itself: no navigation and no new window, only the native
// command, which hands http and https addresses to the system.
import { state, showToast } from "../editor/state.js";
import { nodeOf } from "../model/tree.js";
import { normalizedExternalUrl } from "../model/links.js";
import { clearPrimaryLink, clearPrimaryNote, savePrimaryLink, savePrimaryNote } from "../editor/panel-commands.js";
import { setAttr, setText } from "./dom.js";

export const OPEN_INVALID_MESSAGE = "请输入有效的网址";
export const OPEN_FAILED_MESSAGE = "无法打开这个链接";
const EDGE = 8;
const GAP = 7;

/**
 * `desktop`: the bridge object (openExternalUrl); `frame(callback)`: the next animation frame;
 * `restFocus(...from)`: the focus home when it lies in one of `from` or on the page.
 */
export function setupToolbarPopovers({ doc = document, desktop, frame, restFocus = () => false }) {
  const el = (id) => doc.getElementById(id);
  const notePopover = el("toolbarNotePopover");
  const linkPopover = el("toolbarLinkPopover");
  const noteBtn = el("noteToolBtn");
  const linkBtn = el("linkToolBtn");
  const noteField = el("toolbarNodeNote");
  const noteCount = el("toolbarNoteCount");
  const linkField = el("nodeLink");
  const primary = () => nodeOf(state.data, state.selectedId);

  function closeToolbarPopovers() {
    for (const [popover, trigger] of [[notePopover, noteBtn], [linkPopover, linkBtn]]) {
      if (!popover.hidden) popover.hidden = true;
      setAttr(trigger, "aria-expanded", "false");
    }
    // A focus inside a popover (its field, its buttons) goes with it.
    restFocus(notePopover, linkPopover);
  }

  function toggleToolbarPopover(popover, trigger) {
    const open = popover.hidden && !trigger.disabled;
    closeToolbarPopovers();
    if (!open) return false;
    const menu = el("exportMenu");
    if (menu) menu.hidden = true;
    popover.hidden = false;
    setAttr(trigger, "aria-expanded", "true");
    const box = trigger.getBoundingClientRect();
    const width = popover.offsetWidth;
    const left = Math.max(EDGE, Math.min(box.left, doc.documentElement.clientWidth - width - EDGE));
    popover.style.left = `${Math.round(left)}px`;
    popover.style.top = `${Math.round(box.bottom + GAP)}px`;
    return true;
  }

  function openNotePopover() {
    if (!toggleToolbarPopover(notePopover, noteBtn)) return;
    const note = primary()?.note;
    noteField.value = typeof note === "string" ? note : "";
    setText(noteCount, String(noteField.value.length));
    frame(() => {
      if (!notePopover.hidden) noteField.focus();
    });
  }

  function openLinkPopover() {
    if (!toggleToolbarPopover(linkPopover, linkBtn)) return;
    frame(() => {
      // Closed again by then, or already clicked into and typed in: left as it is.
      if (linkPopover.hidden || doc.activeElement === linkField) return;
      const link = primary()?.link;
      linkField.value = typeof link === "string" ? link : "";
      linkField.focus();
      linkField.select();
    });
  }

  async function openExternalUrl(value) {
    const url = normalizedExternalUrl(value);
    if (url === "") {
      showToast(OPEN_INVALID_MESSAGE);
      return;
    }
    try {
      await desktop.openExternalUrl(url);
    } catch (error) {
      console.error("opening the link failed", error);
      showToast(OPEN_FAILED_MESSAGE);
    }
  }

  noteBtn.addEventListener("click", openNotePopover);
  linkBtn.addEventListener("click", openLinkPopover);
  noteField.addEventListener("input", () => setText(noteCount, String(noteField.value.length)));
  el("saveNoteBtn").addEventListener("click", () => {
    if (!primary()) return;
    const text = noteField.value;
    // Closed first: the refresh of the save then fills both note fields from the map.
    closeToolbarPopovers();
    noteField.blur();
    savePrimaryNote(text);
  });
  el("clearNoteBtn").addEventListener("click", () => {
    if (!primary()) return;
    noteField.value = "";
    setText(noteCount, "0");
    clearPrimaryNote();
  });
  el("saveLinkBtn").addEventListener("click", () => {
    if (!primary()) return;
    const url = savePrimaryLink(linkField.value);
    if (url === null) return;
    linkField.value = url;
    closeToolbarPopovers();
  });
  el("clearLinkBtn").addEventListener("click", () => {
    if (!primary()) return;
    linkField.value = "";
    clearPrimaryLink();
  });
  // Enter in the link field stores nothing (no form to submit either).
  linkField.addEventListener("keydown", (event) => {
    if (event.key === "Enter") event.preventDefault();
  });

  return {
    closeToolbarPopovers,
    toggleToolbarPopover,
    openNotePopover: () => {
      // The topic's note badge: the popover opens under the top bar's note tool.
      if (notePopover.hidden) openNotePopover();
      else frame(() => noteField.focus());
    },
    openExternalUrl,
  };
}
