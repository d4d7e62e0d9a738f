// The outline view: one row per visible topic of the active map, rebuilt at the end of
// every drawing pass, and the in-place rename of a row. Rows whose content is unchanged
// are kept (keyed by topic id and by everything they show), so an edit or a selection
// change touches a few rows, not all of them.
import { nodeOf, toggleNodeCollapsed } from "../model/tree.js";
import { selectTopicIn } from "../editor/selection-model.js";
import { normalizeTopicPasteText, topicLabelForSave } from "../editor/topic-text.js";
import { clearChildren } from "../engine.js";
import { outlineRows } from "./rows.js";

/**
 * `actions`: commit(change), render(), selectNode(id), focusTopicInputProxy(),
 * setOutlineOpen(open). `frame(callback)`: the next animation frame.
 */
export function setupOutline({ state, doc = document, actions, frame = (callback) => requestAnimationFrame(callback) }) {
  const dom = {
    outlinePanel: doc.getElementById("outlinePanel"),
    outlineTree: doc.getElementById("outlineTree"),
  };
  const drawn = new Map(); // topic id -> {el, key}
  let session = null; // the running rename: {id, editor, finished}

  function span(className, text) {
    const el = doc.createElement("span");
    el.className = className;
    el.textContent = text;
    return el;
  }

  function buildRow(row) {
    const el = doc.createElement("button");
    el.type = "button";
    el.className = `outline-row${row.selected ? " selected" : ""}${row.free ? " free" : ""}`;
    el.dataset.id = row.id;
    el.style.setProperty("--depth", String(row.depth));
    el.setAttribute("role", "treeitem");
    el.setAttribute("aria-level", String(row.depth + 1));
    el.setAttribute("aria-selected", row.selected ? "true" : "false");
    if (row.hasChildren) el.setAttribute("aria-expanded", row.collapsed ? "false" : "true");
    const toggle = span(row.hasChildren ? "outline-toggle" : "outline-toggle placeholder", row.toggle);
    const label = span("outline-label", row.label);
    label.title = row.label;
    const meta = doc.createElement("span");
    meta.className = "outline-meta";
    for (const badge of row.badges) {
      const item = span("", badge.text);
      item.title = badge.tip;
      meta.append(item);
    }
    el.append(toggle, label, meta);
    return el;
  }

  function renderOutline() {
    const tree = dom.outlineTree;
    if (!tree) return;
    const rows = outlineRows(state.data, state.selectedIds);
    const wanted = new Array(rows.length);
    const listed = new Set();
    let changes = 0;
    for (let i = 0; i < rows.length; i += 1) {
      const row = rows[i];
      listed.add(row.id);
      const old = drawn.get(row.id);
      if (old && old.key === row.key) {
        wanted[i] = old.el;
        continue;
      }
      const el = buildRow(row);
      if (old && old.el.parentNode === tree) old.el.replaceWith(el);
      else changes += 1;
      drawn.set(row.id, { el, key: row.key });
      wanted[i] = el;
    }
    for (const [id, entry] of drawn) {
      if (listed.has(id)) continue;
      drawn.delete(id);
      changes += 1;
      if (changes <= 64) entry.el.remove();
    }
    if (changes > 64) {
      // Many rows came or went: one replacement is cheaper than moving them one by one.
      clearChildren(tree);
      const fragment = doc.createDocumentFragment();
      for (const el of wanted) fragment.append(el);
      tree.append(fragment);
      return;
    }
    let cursor = tree.firstElementChild;
    for (const el of wanted) {
      if (cursor === el) cursor = cursor.nextElementSibling;
      else tree.insertBefore(el, cursor);
    }
    while (cursor) {
      const next = cursor.nextElementSibling;
      cursor.remove();
      cursor = next;
    }
  }

  // Ends a running rename; answers whether one was running. Saving commits, which draws.
  function finishOutlineEdit({ save = true } = {}) {
    const current = session;
    if (!current || current.finished) return false;
    current.finished = true;
    session = null;
    const entry = drawn.get(current.id);
    if (entry) entry.key = null; // the row holds the editor: the next pass rebuilds it
    const node = nodeOf(state.data, current.id);
    const label = topicLabelForSave(current.editor.value);
    if (save && node && state.data === current.map && label !== node.label) {
      actions.commit((map) => {
        nodeOf(map, current.id).label = label;
      });
    } else {
      actions.render();
    }
    return true;
  }

  function startOutlineEdit(id, textElement) {
    if (!nodeOf(state.data, id) || !textElement) return false;
    if (session && session.id === id) return false;
    if (session) finishOutlineEdit({ save: true });
    // The topic alone, and no summary beside it: a rename never leaves both selected.
    selectTopicIn(state, state.data, id, false);
    actions.render();
    const text = drawn.get(id)?.el.querySelector(".outline-label");
    const node = nodeOf(state.data, id);
    if (!text || !node) return false;
    const editor = doc.createElement("textarea");
    editor.className = "outline-editor";
    editor.rows = 1;
    editor.setAttribute("aria-label", "编辑大纲主题");
    editor.value = typeof node.label === "string" ? node.label : "";
    session = { id, editor, map: state.data, finished: false };
    const stop = (event) => event.stopPropagation();
    editor.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.isComposing || event.keyCode === 229) return;
      if (event.key === "Enter" && !event.shiftKey && !event.altKey) {
        event.preventDefault();
        finishOutlineEdit({ save: true });
      } else if (event.key === "Escape") {
        event.preventDefault();
        finishOutlineEdit({ save: false });
      }
    });
    for (const type of ["click", "dblclick", "pointerdown", "mousedown"]) editor.addEventListener(type, stop);
    editor.addEventListener("paste", (event) => {
      const pasted = event.clipboardData?.getData("text/plain");
      if (typeof pasted !== "string") return;
      event.preventDefault();
      editor.setRangeText(normalizeTopicPasteText(pasted), editor.selectionStart, editor.selectionEnd, "end");
    });
    editor.addEventListener("blur", () => {
      if (session && session.editor === editor) finishOutlineEdit({ save: true });
    });
    text.replaceWith(editor);
    editor.focus({ preventScroll: true });
    editor.setSelectionRange(editor.value.length, editor.value.length);
    return true;
  }

  // A row being renamed takes no clicks: the button holding the editor is also clicked
  // by keys typed into it (Chromium activates it on a Space released in the editor).
  function rowOf(event) {
    const row = event.target.closest?.(".outline-row");
    if (!row || !dom.outlineTree.contains(row) || event.target.closest(".outline-editor")) return null;
    return session && session.id === row.dataset.id ? null : row;
  }

  function bind() {
    const tree = dom.outlineTree;
    if (!tree) return;
    tree.addEventListener("click", (event) => {
      const row = rowOf(event);
      if (!row) return;
      const id = row.dataset.id;
      if (event.target.closest(".outline-toggle")) {
        event.stopPropagation();
        const node = nodeOf(state.data, id);
        if (node && node.children.length > 0) actions.commit((map) => toggleNodeCollapsed(map, nodeOf(map, id)));
        return;
      }
      const text = event.target.closest(".outline-label");
      if (text) {
        event.stopPropagation();
        startOutlineEdit(id, text);
        return;
      }
      if (actions.selectNode(id)) frame(() => actions.focusTopicInputProxy());
    });
    tree.addEventListener("dblclick", (event) => {
      const row = rowOf(event);
      if (!row) return;
      event.stopPropagation();
      startOutlineEdit(row.dataset.id, row.querySelector(".outline-label"));
    });
  }

  return { bind, renderOutline, startOutlineEdit, finishOutlineEdit, isEditing: () => session !== null };
}
