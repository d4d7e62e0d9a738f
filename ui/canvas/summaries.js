// Summaries on the canvas: the geometry of every drawn summary (from the drawing pass's
// placements and size table, never from the page), one label element per drawn summary,
// the label editor, and the label gestures (drag, re-attach, resize, keys). Handlers are
// attached once to the topic layer, so every redraw's elements behave alike.
import {
  boundsWithLabel,
  estimatedSummaryDimensions,
  layoutSummaries,
  MAX_SUMMARY_WIDTH,
  MIN_SUMMARY_WIDTH,
} from "../layout/summary-geometry.js";
import { connectionColor } from "../model/palettes.js";
import { branchSide } from "../model/tree.js";
import { resizedSummaryWidths } from "../editor/summary-edits.js";
import { followPointer } from "./pointer-follow.js";

const DRAG_THRESHOLD = 4; // world px
const RESIZE_THRESHOLD = 2; // world px
const KEYS_STOPPED = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Tab", "Insert", "Enter", "F2", "Delete", "Backspace"]);
const isControl = (target) => Boolean(target.closest("button, input, textarea"));

const make = (tag, className) => {
  const el = document.createElement(tag);
  if (className) el.className = className;
  return el;
};

function boxDistance(a, b) {
  const dx = Math.max(a.left - b.right, b.left - a.right, 0);
  const dy = Math.max(a.top - b.bottom, b.top - a.bottom, 0);
  return Math.hypot(dx, dy);
}

/**
 * `canvas`: the drawing pass (visibleIds, nodeRect, renderConnections) and the view
 * (updateTransform, optional). `measure`: the page's text measurer. `actions`:
 * selectSummary(id, additive), updateSelectionVisuals(),
 * commit(change), render(), and the summary commands addSummaryRelative(asSibling),
 * deleteSelectedSummaries(id), deleteSummary(id, selected), moveSummaryByKey(id, key),
 * finishSummaryDrag(ids, moveX, moveY, topicId), finishSummaryResize(widths),
 * resizeSummaryByKey(id, key, direction, drawn).
 */
export function createSummaryLayer({ state, dom, canvas, measure, actions, win = window, doc = document }) {
  const layer = dom.nodes;
  let edit = null; // {id, map, box, editor, finished, geometry (as laid out)}
  let gesture = null; // the running drag or resize: {abandon}

  const dims = (record) => estimatedSummaryDimensions(record, measure);
  const recordOf = (id) => (Array.isArray(state.data.summaries) ? state.data.summaries.find((s) => s.id === id) : undefined);
  const elementOf = (id) => {
    for (const el of layer.querySelectorAll(":scope > .mind-summary")) if (el.dataset.summaryId === id) return el;
    return null;
  };

  function createSummaryElement(geometry) {
    const summary = geometry.summary;
    const map = state.data;
    const label = typeof summary.label === "string" ? summary.label : "";
    const box = make("div", `mind-summary ${geometry.side}`);
    if (summary.parentSummaryId) box.classList.add("child-summary");
    if (state.selectedSummaryIds.has(summary.id)) box.classList.add("selected");
    box.dataset.summaryId = summary.id;
    box.style.setProperty("--summary-color", typeof summary.color === "string" && summary.color ? summary.color : connectionColor(map));
    box.style.left = `${geometry.labelX}px`;
    box.style.top = `${geometry.labelY}px`;
    box.style.width = `${geometry.labelWidth}px`;
    box.style.height = `${geometry.labelHeight}px`;
    box.setAttribute("role", "note");
    box.setAttribute("aria-label", `概要：${label}`);
    box.title = "拖动移动概要，双击编辑";
    box.tabIndex = 0;
    const text = make("span", "mind-summary-text");
    text.textContent = label;
    const handleSide = geometry.side === "left" ? "left" : "right";
    const handle = make("button", `summary-resize-handle ${handleSide}`);
    handle.type = "button";
    handle.dataset.summaryResize = handleSide;
    handle.setAttribute("role", "separator");
    handle.setAttribute("aria-orientation", "vertical");
    handle.setAttribute("aria-label", "拖动调整概要宽度");
    handle.title = "拖动调整概要宽度";
    handle.setAttribute("aria-valuemin", String(MIN_SUMMARY_WIDTH));
    handle.setAttribute("aria-valuemax", String(MAX_SUMMARY_WIDTH));
    handle.setAttribute("aria-valuenow", String(geometry.labelWidth));
    const remove = make("button", "summary-delete");
    remove.type = "button";
    remove.textContent = "×";
    remove.setAttribute("aria-label", "删除概要");
    remove.title = "删除概要";
    box.append(text, handle, remove);
    return box;
  }

  /** Rebuilds `summaryPositions` and appends the label elements, after the topics are placed. */
  function renderSummaries() {
    const map = state.data;
    const table = layoutSummaries({
      map,
      positions: state.positions,
      visibleIds: canvas.visibleIds(),
      rectOf: (id) => canvas.nodeRect(id),
      sideOf: (id) => branchSide(map, id),
      measure,
    });
    state.summaryPositions = table;
    if (table.size === 0) return;
    const fragment = document.createDocumentFragment();
    for (const geometry of table.values()) fragment.append(createSummaryElement(geometry));
    layer.append(fragment);
  }

  /** The summaries' selection marks as drawing them afresh gives them, without a redraw. */
  function markSummaries() {
    for (const el of layer.querySelectorAll(":scope > .mind-summary")) {
      const selected = state.selectedSummaryIds.has(el.dataset.summaryId);
      if (el.classList.contains("selected") !== selected) el.classList.toggle("selected", selected);
      el.removeAttribute("aria-selected");
    }
  }

  const braces = () => [...state.summaryPositions.values()].map((g) => ({ d: g.path, color: g.summary.color, bounds: g.bounds }));

  // ---- Label editing -------------------------------------------------------------------

  function fit(current) {
    const record = recordOf(current.id);
    const size = dims({ label: current.editor.value === "" ? " " : current.editor.value, width: record ? record.width : undefined });
    current.box.style.width = `${size.width}px`;
    current.box.style.height = `${size.height}px`;
    current.editor.style.height = `${Math.max(18, size.height - 10)}px`;
    current.editor.scrollTop = current.editor.scrollHeight;
    canvas.renderConnections();
    // The diagram's bounds hold the label at its live size, and the view is applied with
    // them, so that a label grown past the diagram's end can be scrolled to.
    if (current.geometry) {
      state.summaryPositions.set(current.id, { ...current.geometry, bounds: boundsWithLabel(current.geometry, size.width, size.height) });
      canvas.updateTransform?.();
    }
  }

  /** Ends the open label edit, saving or not; answers whether one was open. */
  function finishSummaryEdit({ save = true } = {}) {
    const current = edit;
    if (!current || current.finished) return false;
    current.finished = true;
    edit = null;
    const record = current.map === state.data ? recordOf(current.id) : undefined;
    const text = current.editor.value;
    if (save && record && text !== record.label) {
      actions.commit((map) => {
        const target = map.summaries.find((s) => s.id === current.id);
        if (target) target.label = text;
      });
    } else {
      actions.render();
    }
    return true;
  }

  function startSummaryEdit(id) {
    const record = recordOf(id);
    const box = elementOf(id);
    const span = box && box.querySelector(".mind-summary-text");
    if (!record || !box || !span) return false;
    if (edit) finishSummaryEdit({ save: true });
    actions.selectSummary(id, false);
    const editor = make("textarea", "mind-summary-editor");
    editor.rows = 1;
    editor.spellcheck = false;
    editor.value = typeof record.label === "string" ? record.label : "";
    editor.setAttribute("aria-label", "编辑概要内容");
    const current = { id, map: state.data, box, editor, finished: false, geometry: state.summaryPositions.get(id) };
    edit = current;
    span.replaceWith(editor);
    box.classList.add("editing");
    editor.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (current.finished) return;
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        finishSummaryEdit({ save: true });
      } else if (event.key === "Escape") {
        event.preventDefault();
        finishSummaryEdit({ save: false });
      }
    });
    editor.addEventListener("input", () => fit(current));
    editor.addEventListener("blur", () => {
      if (edit === current) finishSummaryEdit({ save: true });
    });
    for (const type of ["pointerdown", "mousedown", "click", "dblclick", "copy", "cut", "paste"]) {
      editor.addEventListener(type, (event) => event.stopPropagation());
    }
    fit(current);
    editor.focus({ preventScroll: true });
    editor.setSelectionRange(editor.value.length, editor.value.length);
    return true;
  }

  // ---- Drag and re-attach --------------------------------------------------------------

  function findSummaryDropTarget(summaryElement, pointerX, pointerY) {
    const map = state.data;
    const moving = summaryElement.getBoundingClientRect();
    const pointer = { left: pointerX, right: pointerX, top: pointerY, bottom: pointerY };
    let best = null;
    let bestScore = Infinity;
    for (const el of layer.querySelectorAll(".mind-node")) {
      const id = el.dataset.id;
      if (id === map.rootId || !Object.prototype.hasOwnProperty.call(map.nodes, id)) continue;
      const box = el.getBoundingClientRect();
      const byBox = boxDistance(moving, box);
      const byPointer = boxDistance(pointer, box);
      if (byPointer > 72 && byBox > 48) continue;
      const score = byPointer * 10 + byBox;
      if (score < bestScore) {
        bestScore = score;
        best = el;
      }
    }
    return best;
  }

  function ancestorsOf(id, within) {
    const seen = new Set([id]);
    for (let record = recordOf(id); record && record.parentSummaryId && !seen.has(record.parentSummaryId); record = recordOf(record.parentSummaryId)) {
      if (within.has(record.parentSummaryId)) return true;
      seen.add(record.parentSummaryId);
    }
    return false;
  }

  const itemsFor = (id, ids) =>
    ids
      .map((summaryId) => ({ id: summaryId, record: recordOf(summaryId), geometry: state.summaryPositions.get(summaryId), el: elementOf(summaryId) }))
      .filter((item) => item.record && item.geometry && item.el);

  function startSummaryDrag(event, summaryId) {
    if (event.button !== 0 || !recordOf(summaryId) || !state.summaryPositions.get(summaryId)) return;
    const candidates = state.selectedSummaryIds.has(summaryId) ? [...state.selectedSummaryIds] : [summaryId];
    const within = new Set(candidates);
    const items = itemsFor(summaryId, candidates.filter((id) => !ancestorsOf(id, within)));
    if (items.length === 0) return;
    gesture?.abandon();
    const startX = event.clientX;
    const startY = event.clientY;
    let moved = false;
    let moveX = 0;
    let moveY = 0;
    let target = null;
    const run = {};
    gesture = run;
    const unmark = () => {
      for (const item of items) item.el.classList.remove("dragging");
      target?.classList.remove("summary-drop-target");
    };
    run.abandon = followPointer({
      win,
      doc,
      onMove(move) {
        const scale = state.transform.scale || 1;
        const dx = (move.clientX - startX) / scale;
        const dy = (move.clientY - startY) / scale;
        if (!moved && Math.hypot(dx, dy) < DRAG_THRESHOLD) return;
        moved = true;
        move.preventDefault();
        moveX = Math.round(dx);
        moveY = Math.round(dy);
        for (const item of items) {
          item.el.classList.add("dragging");
          item.el.style.left = `${item.geometry.labelX + dx}px`;
          item.el.style.top = `${item.geometry.labelY + dy}px`;
        }
        const next = items.length === 1 ? findSummaryDropTarget(items[0].el, move.clientX, move.clientY) : null;
        if (next !== target) {
          target?.classList.remove("summary-drop-target");
          next?.classList.add("summary-drop-target");
          target = next;
        }
      },
      onEnd(_end, how) {
        if (gesture === run) gesture = null;
        const topicId = target ? target.dataset.id : null;
        unmark();
        if (!moved) return;
        if (how === "abandon") actions.render();
        else actions.finishSummaryDrag(items.map((item) => item.id), moveX, moveY, topicId);
      },
    });
  }

  // ---- Resize --------------------------------------------------------------------------

  function startSummaryResize(event, summaryId, side) {
    const pressed = state.summaryPositions.get(summaryId);
    if (event.button !== 0 || !recordOf(summaryId) || !pressed) return;
    const candidates = state.selectedSummaryIds.has(summaryId) ? [...state.selectedSummaryIds] : [summaryId];
    const items = itemsFor(summaryId, candidates);
    if (items.length === 0) return;
    gesture?.abandon();
    const start = pressed.labelWidth;
    const direction = side === "left" ? -1 : 1;
    const startX = event.clientX;
    const starts = items.map((item) => ({ id: item.id, start: item.geometry.labelWidth }));
    let moved = false;
    let widths = null;
    const run = {};
    gesture = run;
    const unmark = () => {
      for (const item of items) item.el.classList.remove("resizing");
    };
    run.abandon = followPointer({
      win,
      doc,
      onMove(move) {
        const delta = ((move.clientX - startX) / (state.transform.scale || 1)) * direction;
        if (!moved && Math.abs(delta) < RESIZE_THRESHOLD) return;
        moved = true;
        move.preventDefault();
        widths = resizedSummaryWidths(start, delta, starts).widths;
        items.forEach((item, i) => {
          const size = dims({ label: item.record.label, width: widths[i].width });
          item.el.classList.add("resizing");
          item.el.style.width = `${size.width}px`;
          item.el.style.height = `${size.height}px`;
        });
      },
      onEnd(_end, how) {
        if (gesture === run) gesture = null;
        unmark();
        if (!moved || !widths) return;
        if (how === "abandon") actions.render();
        else actions.finishSummaryResize(widths.map((w, i) => ({ ...w, start: starts[i].start })));
      },
    });
  }

  // ---- Handlers on the topic layer -----------------------------------------------------

  const boxOf = (target) => {
    const box = target.closest?.(".mind-summary");
    return box && layer.contains(box) ? box : null;
  };

  layer.addEventListener("pointerdown", (event) => {
    const box = boxOf(event.target);
    if (!box) return;
    const id = box.dataset.summaryId;
    const handle = event.target.closest(".summary-resize-handle");
    if (handle) {
      event.preventDefault();
      event.stopPropagation();
      startSummaryResize(event, id, handle.dataset.summaryResize);
      return;
    }
    event.stopPropagation();
    if (event.target.closest(".mind-summary-editor")) return;
    const additive = event.ctrlKey || event.metaKey || event.shiftKey;
    if (additive || !state.selectedSummaryIds.has(id)) actions.selectSummary(id, additive);
    if (!isControl(event.target)) startSummaryDrag(event, id);
  });

  layer.addEventListener("dblclick", (event) => {
    const box = boxOf(event.target);
    if (!box) return;
    event.stopPropagation();
    if (event.target.closest(".summary-resize-handle, .summary-delete, .mind-summary-editor")) return;
    startSummaryEdit(box.dataset.summaryId);
  });

  layer.addEventListener("click", (event) => {
    const box = boxOf(event.target);
    if (!box) return;
    if (event.target.closest(".summary-delete")) {
      event.stopPropagation();
      actions.deleteSummary(box.dataset.summaryId, true);
    } else if (event.target.closest(".summary-resize-handle")) {
      event.stopPropagation();
    }
  });

  // After a key that redrew, the focus goes back to the same summary's new element. The
  // handle is shown only while its label holds the focus, so the label takes it first.
  const refocus = (id, selector) => {
    const el = elementOf(id);
    if (!el) return;
    el.focus({ preventScroll: true });
    if (selector) el.querySelector(selector)?.focus({ preventScroll: true });
  };

  layer.addEventListener("keydown", (event) => {
    const box = boxOf(event.target);
    if (!box || event.target.closest(".mind-summary-editor")) return;
    const id = box.dataset.summaryId;
    const key = event.key;
    const handle = event.target.closest(".summary-resize-handle");
    if (handle && (key === "ArrowLeft" || key === "ArrowRight")) {
      event.preventDefault();
      event.stopPropagation();
      const geometry = state.summaryPositions.get(id);
      if (!geometry) return;
      const side = handle.dataset.summaryResize;
      actions.resizeSummaryByKey(id, key, side === "left" ? -1 : 1, geometry.labelWidth);
      refocus(id, `.summary-resize-handle.${side}`);
      return;
    }
    if (!KEYS_STOPPED.has(key)) return;
    event.stopPropagation();
    event.preventDefault();
    if (key.startsWith("Arrow")) {
      actions.moveSummaryByKey(id, key);
      refocus(id);
    } else if (key === "Tab" || key === "Insert") {
      actions.addSummaryRelative(false);
    } else if (key === "Enter") {
      if (!event.ctrlKey && !event.metaKey) actions.addSummaryRelative(true);
    } else if (key === "F2") {
      startSummaryEdit(id);
    } else {
      actions.deleteSelectedSummaries(id);
    }
  });

  return {
    renderSummaries,
    markSummaries,
    braces,
    createSummaryElement,
    startSummaryEdit: (id) => startSummaryEdit(id),
    finishSummaryEdit,
    isEditing: () => edit !== null,
    findSummaryDropTarget,
    startSummaryDrag,
    startSummaryResize,
  };
}
