// The help dialog: the shortcut table by category (tabs and drop-down kept in step) and
// narrowed by a text filter. The table and the filter are in ./shortcut-table.js.
import { clearChildren, escapeClosesDialog } from "../engine.js";
import { filterHelpShortcuts, helpCategoryOf } from "./shortcut-table.js";

export const NO_SHORTCUTS_TEXT = "没有找到匹配的快捷键";

export function setupHelpDialog({ state, doc = document }) {
  const el = (id) => doc.getElementById(id);
  const dialog = el("helpDialog");
  const list = el("helpShortcutList");
  const select = el("helpCategorySelect");
  const filter = el("helpSearchInput");

  function keycaps(keys) {
    const box = doc.createElement("span");
    box.className = "help-keys";
    keys.forEach((key, index) => {
      if (index > 0) {
        const plus = doc.createElement("span");
        plus.className = "help-key-separator";
        plus.textContent = "+";
        box.append(plus);
      }
      const cap = doc.createElement("kbd");
      cap.className = "help-key";
      cap.textContent = key;
      box.append(cap);
    });
    return box;
  }

  function renderHelpShortcuts() {
    clearChildren(list);
    const groups = filterHelpShortcuts(state.helpCategory, filter.value);
    for (const group of groups) {
      const section = doc.createElement("section");
      section.className = "help-shortcut-group";
      const heading = doc.createElement("h3");
      heading.textContent = group.label;
      section.append(heading);
      for (const item of group.items) {
        const row = doc.createElement("div");
        row.className = "help-shortcut-row";
        row.setAttribute("role", "listitem");
        const label = doc.createElement("span");
        label.textContent = item.label;
        row.append(label, keycaps(item.keys));
        section.append(row);
      }
      list.append(section);
    }
    if (!groups.length) {
      const empty = doc.createElement("p");
      empty.className = "help-empty";
      empty.textContent = NO_SHORTCUTS_TEXT;
      list.append(empty);
    }
  }

  function setHelpCategory(text) {
    state.helpCategory = helpCategoryOf(text);
    select.value = state.helpCategory;
    for (const tab of doc.querySelectorAll("[data-help-category]")) {
      const active = tab.dataset.helpCategory === state.helpCategory;
      tab.classList.toggle("active", active);
      tab.setAttribute("aria-selected", active ? "true" : "false");
    }
    renderHelpShortcuts();
  }

  // Every opening starts on "全部" with an empty filter.
  function openHelpDialog() {
    setHelpCategory("all");
    filter.value = "";
    renderHelpShortcuts();
    if (!dialog.open) dialog.showModal();
  }

  function bind() {
    el("closeHelpBtn")?.addEventListener("click", () => dialog.close());
    for (const tab of doc.querySelectorAll(".help-tabs [data-help-category]")) {
      tab.addEventListener("click", () => setHelpCategory(tab.dataset.helpCategory));
    }
    select.addEventListener("change", () => setHelpCategory(select.value));
    filter.addEventListener("input", () => renderHelpShortcuts());
    escapeClosesDialog(filter, dialog);
  }

  return { bind, openHelpDialog, setHelpCategory, renderHelpShortcuts };
}
