// The outline view: one row per visible topic of the active map, rebuilt at the end of
// every drawing pass, and the in-place rename of a row. Rows whose content is unchanged
// are kept (keyed by topic id and by everything they show), so an edit or a selection
// change touches a few rows, not all of them. A long list builds only the rows near its
// shown part: a first build of every row costs WebKitGTK seconds at 10,000 topics.
import { nodeOf, toggleNodeCollapsed } from "../model/tree.js";
import { selectTopicIn } from "../editor/selection-model.js";
import { normalizeTopicPasteText, topicLabelForSave } from "../editor/topic-text.js";
import { clearChildren } from "../engine.js";
import { outlineRows, reselectedRow } from "./rows.js";
import { focusOnNextFrame } from "../editor/focus-later.js";

// Row geometry, as ui/side-views.css draws it: the tree's top padding, a row's height, and
// the gap above the first row of each free tree.
const TREE_PADDING_TOP = 9;
const ROW_HEIGHT = 32;
const FREE_GAP = 5;
// Above this many rows only those near the shown part of the list are built (plus the
// selected, renamed and focused ones); spacers keep the scroll range of the whole list.
export const OUTLINE_WINDOW_ABOVE = 1000;
const OVERSCAN = 640; // px built beyond each end of the shown part
const MANY_CHANGES = 64; // more changes than this rebuild the tree's children at once

/**
 * `actions`: commit(change), render(), selectNode(id), focusTopicInputProxy(),
 * setOutlineOpen(open). `frame(callback)`: the next animation frame. `windowAbove`: the
 * row count above which rows are built near the shown part only.
 */
export function setupOutline({ state, doc = document, actions, frame = (callback) => requestAnimationFrame(callback), windowAbove = OUTLINE_WINDOW_ABOVE }) {
  const dom = {
    outlinePanel: doc.getElementById("outlinePanel"),
    outlineTree: doc.getElementById("outlineTree"),
  };
  const drawn = new Map(); // topic id -> {el, key}
  const spacers = []; // spacer elements, reused in order
  let session = null; // the running rename: {id, editor, finished}
  // The latest rows and the top of each row's box within the list.
  let list = { rows: [], tops: new Float64Array(0), height: 0, positions: null };
  let shownMap = null;
  let shownSelection = null;
  let shownIds = new Set(); // the selected topics the rows were last built for
  let laidOut = false; // whether the tree had a size at the latest look
  let stale = false; // a drawing happened while the outline was closed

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

  function spacer(index, height) {
    let el = spacers[index];
    if (!el) {
      el = doc.createElement("div");
      el.className = "outline-spacer";
      el.setAttribute("aria-hidden", "true");
      spacers[index] = el;
    }
    const text = `${height}px`;
    if (el.style.height !== text) el.style.height = text;
    return el;
  }

  function measure(rows) {
    const tops = new Float64Array(rows.length);
    let y = 0;
    for (let i = 0; i < rows.length; i += 1) {
      if (i > 0) y += ROW_HEIGHT + (rows[i].free ? FREE_GAP : 0);
      tops[i] = y;
    }
    return { rows, tops, height: rows.length ? y + ROW_HEIGHT : 0, positions: null };
  }

  function positionOf(id) {
    if (!list.positions) list.positions = new Map(list.rows.map((row, i) => [row.id, i]));
    return list.positions.get(id);
  }

  // The first row whose box reaches below `y`.
  function rowAt(y) {
    const { tops } = list;
    let low = 0;
    let high = tops.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (tops[middle] <= y) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  // The rows to build: all of a small list; of a long one, those near the shown part and
  // the selected, renamed and focused rows.
  function rowsToBuild() {
    const count = list.rows.length;
    if (count <= windowAbove) return null;
    const tree = dom.outlineTree;
    const height = tree.clientHeight || doc.defaultView?.innerHeight || 800;
    const top = tree.scrollTop - TREE_PADDING_TOP;
    const first = rowAt(Math.max(0, top - OVERSCAN));
    const last = rowAt(Math.max(0, top + height + OVERSCAN));
    const built = new Set();
    for (let i = first; i <= last; i += 1) built.add(i);
    const focused = doc.activeElement?.closest?.(".outline-row");
    const pinned = [state.selectedId, session?.id, focused && tree.contains(focused) ? focused.dataset.id : null];
    for (const id of pinned) {
      const position = id == null ? undefined : positionOf(id);
      if (position !== undefined) built.add(position);
    }
    return [...built].sort((a, b) => a - b);
  }

  // Builds what is missing, replaces changed rows in place, keeps the rest where it is.
  function placeRows() {
    const tree = dom.outlineTree;
    const { rows, tops } = list;
    const built = rowsToBuild();
    const wanted = [];
    const listed = new Set();
    let spacerCount = 0;
    let bottom = 0; // where the previous built row's box ends
    let changes = 0;
    const count = built ? built.length : rows.length;
    for (let k = 0; k < count; k += 1) {
      const i = built ? built[k] : k;
      const row = rows[i];
      const start = tops[i] - (row.free && i > 0 ? FREE_GAP : 0);
      if (start > bottom) wanted.push(spacer(spacerCount++, start - bottom));
      bottom = tops[i] + ROW_HEIGHT;
      listed.add(row.id);
      const old = drawn.get(row.id);
      if (old && old.key === row.key) {
        wanted.push(old.el);
        continue;
      }
      const el = buildRow(row);
      if (old && old.el.parentNode === tree) {
        // A focused row keeps the focus across its rebuild, so keys keep reaching the editor.
        const focused = doc.activeElement === old.el;
        old.el.replaceWith(el);
        if (focused) el.focus({ preventScroll: true });
      } else changes += 1;
      drawn.set(row.id, { el, key: row.key });
      wanted.push(el);
    }
    if (list.height > bottom) wanted.push(spacer(spacerCount++, list.height - bottom));
    for (const [id, entry] of drawn) {
      if (listed.has(id)) continue;
      drawn.delete(id);
      changes += 1;
      if (changes <= MANY_CHANGES) entry.el.remove();
    }
    for (let k = spacerCount; k < spacers.length; k += 1) spacers[k].remove();
    // A row holding the focus is never taken out: the focus would be lost (and a rename end).
    const holdsFocus = doc.activeElement && doc.activeElement !== tree && tree.contains(doc.activeElement);
    if (changes > MANY_CHANGES && !holdsFocus) {
      // Many rows came or went: one replacement is cheaper than moving them one by one.
      clearChildren(tree);
      const fragment = doc.createDocumentFragment();
      for (const el of wanted) fragment.append(el);
      tree.append(fragment);
      return;
    }
    if (changes > MANY_CHANGES) {
      const kept = new Set(wanted);
      for (const child of [...tree.children]) if (!kept.has(child)) child.remove();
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

  // Scrolls the list so the selected row is shown (centred when it was out of sight).
  function revealSelected() {
    const tree = dom.outlineTree;
    const position = state.selectedId == null ? undefined : positionOf(state.selectedId);
    if (position === undefined || !tree.clientHeight) return false;
    const top = TREE_PADDING_TOP + list.tops[position];
    if (top >= tree.scrollTop && top + ROW_HEIGHT <= tree.scrollTop + tree.clientHeight) return false;
    tree.scrollTop = Math.max(0, top - (tree.clientHeight - ROW_HEIGHT) / 2);
    return true;
  }

  function renderOutline() {
    const tree = dom.outlineTree;
    if (!tree) return;
    // A closed outline is built when it opens: every drawing would otherwise walk the whole map.
    stale = Boolean(dom.outlinePanel?.hidden);
    if (stale) return;
    list = measure(outlineRows(state.data, state.selectedIds));
    showRows();
  }

  function showRows() {
    // Another map or another selected topic: its row is brought into view.
    const moved = state.data !== shownMap || state.selectedId !== shownSelection;
    shownMap = state.data;
    shownSelection = state.selectedId;
    shownIds = new Set(state.selectedIds);
    // Placed first, so the scroll range is the new list's when the row is scrolled to.
    placeRows();
    if (moved && revealSelected() && list.rows.length > windowAbove) placeRows();
  }

  /**
   * After a change of the selection alone (the map as the rows were built from): the rows
   * that gained or lost it change, and the primary topic's row is brought into view.
   */
  function renderOutlineSelection() {
    const tree = dom.outlineTree;
    if (!tree) return;
    if (stale || dom.outlinePanel?.hidden || state.data !== shownMap) {
      renderOutline();
      return;
    }
    const changed = new Set();
    for (const id of shownIds) if (!state.selectedIds.has(id)) changed.add(id);
    for (const id of state.selectedIds) if (!shownIds.has(id)) changed.add(id);
    for (const id of changed) {
      const position = positionOf(id);
      if (position !== undefined) list.rows[position] = reselectedRow(list.rows[position], state.selectedIds.has(id));
    }
    showRows();
  }

  // Shown, hidden or resized: a list that just got its size shows the selected row.
  function onResize() {
    const tree = dom.outlineTree;
    const sized = tree.clientHeight > 0;
    if (sized && !laidOut) revealSelected();
    laidOut = sized;
    if (list.rows.length > windowAbove) placeRows();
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

  // The editor's keys, real ones and those held for it before it opened: every key stops
  // here; Enter saves, Escape drops, an input method's keys are its own.
  function onEditorKey(current, event) {
    event.stopPropagation();
    if (current.finished || event.isComposing || event.keyCode === 229) return;
    if (event.key === "Enter" && !event.shiftKey && !event.altKey) {
      event.preventDefault();
      finishOutlineEdit({ save: true });
    } else if (event.key === "Escape") {
      event.preventDefault();
      finishOutlineEdit({ save: false });
    }
  }

  // `initialText` replaces the label as the starting text; `selectAll` selects the text
  // instead of putting the caret at its end. Answers the running edit, or null.
  function openRowEditor(id, { initialText, selectAll = false } = {}) {
    if (!nodeOf(state.data, id)) return null;
    if (session && session.id === id) return null;
    if (session) finishOutlineEdit({ save: true });
    // The topic alone, and no summary beside it: a rename never leaves both selected.
    selectTopicIn(state, state.data, id, false);
    actions.render();
    const text = drawn.get(id)?.el.querySelector(".outline-label");
    const node = nodeOf(state.data, id);
    if (!text || !node) return null;
    const editor = doc.createElement("textarea");
    editor.className = "outline-editor";
    editor.rows = 1;
    editor.setAttribute("aria-label", "编辑大纲主题");
    editor.value = typeof initialText === "string" ? initialText : typeof node.label === "string" ? node.label : "";
    const current = { id, editor, map: state.data, finished: false };
    session = current;
    const stop = (event) => event.stopPropagation();
    editor.addEventListener("keydown", (event) => onEditorKey(current, event));
    for (const type of ["click", "dblclick", "pointerdown", "mousedown"]) editor.addEventListener(type, stop);
    editor.addEventListener("paste", (event) => {
      const pasted = event.clipboardData?.getData("text/plain");
      if (typeof pasted !== "string") return;
      event.preventDefault();
      editor.setRangeText(normalizeTopicPasteText(pasted), editor.selectionStart, editor.selectionEnd, "end");
    });
    editor.addEventListener("blur", () => {
      if (session === current) finishOutlineEdit({ save: true });
    });
    text.replaceWith(editor);
    editor.focus({ preventScroll: true });
    if (selectAll) editor.select();
    else editor.setSelectionRange(editor.value.length, editor.value.length);
    return current;
  }

  function startOutlineEdit(id, textElement) {
    return Boolean(textElement) && openRowEditor(id) !== null;
  }

  /**
   * While the outline is shown, a topic is edited in its row, whatever asked for the edit
   * (a typed key, F2, an added topic): opens the row's editor with the topic editor's
   * options. Answers the edit ({editor, isOpen(), key(event)}: what the held keys need), or
   * null when the topic has no row.
   */
  function editRow(id, options) {
    if (positionOf(id) === undefined) return null;
    const current = openRowEditor(id, options);
    if (!current) return null;
    return {
      editor: current.editor,
      isOpen: () => session === current && !current.finished,
      key: (event) => onEditorKey(current, event),
    };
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
    tree.addEventListener("scroll", () => {
      if (list.rows.length > windowAbove) placeRows();
    });
    const View = doc.defaultView?.ResizeObserver ?? globalThis.ResizeObserver;
    if (View) new View(onResize).observe(tree);
    // Opening shows rows at once (a microtask after the toggle, before anything reads them).
    const Watch = doc.defaultView?.MutationObserver ?? globalThis.MutationObserver;
    if (Watch && dom.outlinePanel) {
      new Watch(() => {
        if (stale && !dom.outlinePanel.hidden) renderOutline();
      }).observe(dom.outlinePanel, { attributes: true, attributeFilter: ["hidden"] });
    }
    // An arrow key on a focused row moves the selection, as on the canvas, and its row is
    // brought into view; the key's own scrolling of the list (animated in WebKitGTK) would
    // then carry that row out of view again.
    tree.addEventListener("keydown", (event) => {
      if (!event.key?.startsWith("Arrow") || event.ctrlKey || event.metaKey || event.altKey) return;
      if (!event.target.closest?.(".outline-row") || event.target.closest(".outline-editor")) return;
      if (state.selectedSummaryIds.size === 0 && nodeOf(state.data, state.selectedId)) event.preventDefault();
    });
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
      if (actions.selectNode(id)) focusOnNextFrame(frame, () => actions.focusTopicInputProxy(), doc);
    });
    tree.addEventListener("dblclick", (event) => {
      const row = rowOf(event);
      if (!row) return;
      event.stopPropagation();
      startOutlineEdit(row.dataset.id, row.querySelector(".outline-label"));
    });
  }

  return {
    bind,
    renderOutline,
    renderOutlineSelection,
    startOutlineEdit,
    editRow,
    finishOutlineEdit,
    isEditing: () => session !== null,
    isShown: () => Boolean(dom.outlinePanel) && !dom.outlinePanel.hidden,
  };
}
