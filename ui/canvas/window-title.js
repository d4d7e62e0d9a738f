// The title the document is shown under, in the window and in the title bar's field.

import { projectTitleFromFileName } from "../model/titles.js";

export const UNTITLED = "未命名导图";

/** The name typed and not yet saved, the file's title, the map's title, "未命名导图". */
export function projectDisplayTitle(state) {
  const candidates = [state.pendingProjectName, projectTitleFromFileName(state.currentProjectName), state.data && state.data.title];
  const first = candidates.find((value) => typeof value === "string" && value !== "");
  const title = (first ?? UNTITLED).trim();
  return title === "" ? UNTITLED : title;
}

// The title each shell's window was last given: every drawing pass syncs the title, and a
// call through the bridge is a round trip to the native side even when nothing changed.
const sentTitles = new WeakMap();

export function syncWindowTitle(state, { doc = document, desktopApp = globalThis.desktopApp } = {}) {
  const title = projectDisplayTitle(state);
  if (doc.title !== title) doc.title = title;
  if (desktopApp?.setTitle && sentTitles.get(desktopApp) !== title) {
    sentTitles.set(desktopApp, title);
    desktopApp.setTitle(title);
  }
  const field = doc.getElementById("documentTitle");
  if (field && doc.activeElement !== field && field.value !== title) field.value = title;
}
