// The drawing pass. Every call shows exactly what a full rebuild would show (lay out,
// build every topic element, measure, lay out again, place, then the connectors one frame
// later), but it touches only what changed: a topic element whose inputs are the same as
// in the last pass is kept, together with the height measured for it, and only moved when
// its place changed. The pass reads the page in one phase and writes it in another.

import { buildTreeIndex } from "../layout/tree-index.js";
import { createMetrics } from "../layout/metrics.js";
import { layoutMap, nodeRect as boxOf } from "../layout/layout.js";
import { planConnections } from "../layout/connectors.js";
import { diagramBounds as boundsOf } from "../layout/viewport.js";
import { topicView, anchorTransform } from "../layout/topic-view.js";
import { connectionColor, connectionStrokeWidth } from "../model/palettes.js";
import { createNodeElement } from "./topic-element.js";
import { clearChildren } from "../engine.js";

const SVG_NS = "http://www.w3.org/2000/svg";

const asSet = (value) => (value instanceof Set ? value : new Set(value || []));
const entriesOf = (table) => (table instanceof Map ? [...table.values()] : Object.values(table || {}));

/**
 * `state`: the editor state (data, selectedId, selectedIds, isDirty, history, future,
 * positions, measuredNodeHeights, summaryPositions). `dom`: {nodes, connections}.
 * `measure(font, text)`: the text measurer. `hooks`: the page's other refreshes, each
 * optional (setDirtyState, syncWindowTitle, renderSummaries, braces, updatePanel,
 * updateTransform, updateHistoryButtons, renderCanvasTabs, renderOutline).
 */
export function createCanvasRenderer({ state, dom, measure, hooks = {}, frame = requestAnimationFrame }) {
  const records = new Map(); // topic id -> {el, key, imageSrc, className, widthCss, x, y, width, height}
  const topicElements = new WeakSet();
  const paths = new Map(); // forId -> {el, d, stroke, width, highlighted}
  let pass = null; // {index, metrics}
  let rendering = false;
  let connectionsQueued = false;

  const side = (name, run) => {
    try {
      run();
    } catch (error) {
      console.error(`${name} failed during the redraw`, error);
    }
  };

  function buildRecord(view) {
    const el = createNodeElement(view);
    topicElements.add(el);
    return {
      el,
      key: view.key,
      imageSrc: view.imageSrc,
      className: el.className,
      widthCss: el.style.width,
      x: NaN,
      y: NaN,
      width: view.width,
      height: -1,
    };
  }

  function render() {
    if (rendering) throw new Error("render: a drawing pass is already running");
    rendering = true;
    try {
      side("setDirtyState", () => hooks.setDirtyState?.(state.isDirty));
      side("syncWindowTitle", () => hooks.syncWindowTitle?.());
      drawTopics();
      side("renderSummaries", () => hooks.renderSummaries?.());
      scheduleConnections();
      side("updatePanel", () => hooks.updatePanel?.());
      side("updateTransform", () => hooks.updateTransform?.());
      side("updateHistoryButtons", () => updateHistoryButtons());
      side("renderCanvasTabs", () => hooks.renderCanvasTabs?.());
      side("renderOutline", () => hooks.renderOutline?.());
    } finally {
      rendering = false;
    }
  }

  function updateHistoryButtons() {
    if (hooks.updateHistoryButtons) return hooks.updateHistoryButtons();
    const undo = document.getElementById("undoBtn");
    const redo = document.getElementById("redoBtn");
    if (undo) undo.disabled = !(state.history && state.history.length);
    if (redo) redo.disabled = !(state.future && state.future.length);
  }

  function drawTopics() {
    const map = state.data;
    const layer = dom.nodes;
    const index = buildTreeIndex(map);
    const heights = new Map();
    const metrics = createMetrics(map, { measure, measuredHeights: heights, depthOf: index.depth });
    const selection = { selectedId: state.selectedId ?? null, selectedIds: asSet(state.selectedIds) };

    // Read phase: every view, and with it every text measurement, before the page changes.
    const views = index.visible.map((id) => topicView(index, metrics, id, index.placementSide(id), selection));

    // Write phase. Summary elements and anything else in the layer are rebuilt by their owners.
    for (const child of [...layer.children]) if (!topicElements.has(child)) child.remove();
    const keep = new Set();
    for (const view of views) {
      const rec = records.get(view.id);
      if (
        rec &&
        rec.key === view.key &&
        rec.imageSrc === view.imageSrc &&
        rec.el.className === rec.className &&
        rec.el.style.width === rec.widthCss
      ) {
        keep.add(view.id);
      }
    }
    if (keep.size === 0 && records.size > 0) {
      clearChildren(layer);
      records.clear();
    } else {
      for (const [id, rec] of records) {
        if (!keep.has(id)) {
          rec.el.remove();
          records.delete(id);
        }
      }
    }
    const fresh = [];
    for (const view of views) {
      if (!records.has(view.id)) {
        const rec = buildRecord(view);
        records.set(view.id, rec);
        fresh.push(rec);
      }
    }
    // Put the elements in drawing order; runs of new elements go in as one fragment.
    if (keep.size === 0) {
      const fragment = document.createDocumentFragment();
      for (const rec of fresh) fragment.append(rec.el);
      layer.append(fragment);
    } else {
      let cursor = layer.firstChild;
      let run = null;
      const flush = () => {
        if (run) layer.insertBefore(run, cursor);
        run = null;
      };
      for (const view of views) {
        const el = records.get(view.id).el;
        if (!keep.has(view.id)) {
          run ??= document.createDocumentFragment();
          run.append(el);
          continue;
        }
        flush();
        if (el === cursor) cursor = cursor.nextSibling;
        else layer.insertBefore(el, cursor);
      }
      flush();
    }

    // One read sweep: new elements, and kept ones that had no size (a hidden canvas).
    for (const view of views) {
      const rec = records.get(view.id);
      if (rec.height <= 0) rec.height = rec.el.offsetHeight;
      heights.set(view.id, rec.height);
    }

    // Second layout with the measured heights, then move what moved.
    const positions = layoutMap(index, metrics);
    for (const view of views) {
      const rec = records.get(view.id);
      const pos = positions.get(view.id);
      if (!pos) continue;
      if (rec.x !== pos.x) {
        rec.el.style.left = `${pos.x}px`;
        rec.x = pos.x;
      }
      if (rec.y !== pos.y) {
        rec.el.style.top = `${pos.y}px`;
        rec.y = pos.y;
      }
    }
    state.positions = positions;
    state.measuredNodeHeights = heights;
    pass = { index, metrics };
  }

  function scheduleConnections() {
    if (connectionsQueued) return;
    connectionsQueued = true;
    frame(() => {
      connectionsQueued = false;
      renderConnections();
    });
  }

  // Size of a drawn topic: the width it is drawn at and the height read from it.
  function drawnSize(id) {
    const rec = records.get(id);
    return rec ? { width: rec.width, height: rec.height } : null;
  }

  /** Re-reads the size of a live topic element that changed size without a new pass. */
  function refreshNodeSize(id) {
    const rec = records.get(id);
    if (!rec) return;
    rec.width = rec.el.offsetWidth || rec.width;
    rec.height = rec.el.offsetHeight;
  }

  function renderConnections() {
    if (!pass) return;
    const map = state.data;
    const { index, metrics } = pass;
    const plan = planConnections({
      index,
      positions: state.positions,
      size: drawnSize,
      selectedIds: asSet(state.selectedIds),
      fallbackHeight: metrics.defaultNodeHeight,
      lineStyle: map.lineStyle,
    });
    const svg = dom.connections;
    const stroke = connectionColor(map);
    const seen = new Set();
    const braces = [...svg.querySelectorAll(":scope > .summary-brace")];
    for (const brace of braces) brace.remove();
    for (const item of plan) {
      const width = String(connectionStrokeWidth(map, index.node(item.forId), item.highlighted));
      let rec = paths.get(item.forId);
      if (!rec) {
        const el = document.createElementNS(SVG_NS, "path");
        el.setAttribute("fill", "none");
        el.setAttribute("stroke-linecap", "round");
        el.setAttribute("stroke-linejoin", "round");
        el.setAttribute("opacity", "1");
        rec = { el, d: null, stroke: null, width: null };
        paths.set(item.forId, rec);
        svg.append(el);
      }
      if (rec.d !== item.d) rec.el.setAttribute("d", (rec.d = item.d));
      if (rec.stroke !== stroke) rec.el.setAttribute("stroke", (rec.stroke = stroke));
      if (rec.width !== width) rec.el.setAttribute("stroke-width", (rec.width = width));
      seen.add(item.forId);
    }
    for (const [forId, rec] of paths) {
      if (!seen.has(forId)) {
        rec.el.remove();
        paths.delete(forId);
      }
    }
    // Summary braces stand above every connector.
    side("braces", () => {
      for (const brace of hooks.braces?.() ?? []) {
        const el = document.createElementNS(SVG_NS, "path");
        el.setAttribute("d", brace.d);
        el.setAttribute("fill", "none");
        el.setAttribute("stroke", brace.color || stroke);
        el.setAttribute("stroke-width", "1.5");
        el.setAttribute("stroke-linecap", "round");
        el.setAttribute("stroke-linejoin", "round");
        el.setAttribute("class", "summary-brace");
        svg.append(el);
      }
    });
  }

  /** Box of a placed topic in world coordinates (its drawn size, else its estimated one). */
  function nodeRect(id) {
    const pos = state.positions.get(id);
    if (!pos) return null;
    const rec = records.get(id);
    const metrics = pass ? pass.metrics : null;
    const width = rec && rec.width > 0 ? rec.width : metrics ? metrics.estimatedNodeWidth(id) : 0;
    const height = rec && rec.height > 0 ? rec.height : metrics ? metrics.defaultNodeHeight(id) : 0;
    return boxOf(pos, width, height);
  }

  function diagramBounds() {
    const boxes = [];
    if (pass) {
      for (const id of pass.index.visible) {
        const box = nodeRect(id);
        if (box) boxes.push(box);
      }
    }
    for (const geometry of entriesOf(state.summaryPositions)) if (geometry && geometry.bounds) boxes.push(geometry.bounds);
    return boundsOf(boxes);
  }

  /** Forgets every kept element and measurement, e.g. after the page's fonts changed. */
  function invalidate() {
    for (const rec of records.values()) rec.height = -1;
    for (const rec of records.values()) rec.key = null;
  }

  return {
    render,
    renderConnections,
    refreshNodeSize,
    nodeRect,
    diagramBounds,
    invalidate,
    nodeElement: (id) => records.get(id)?.el ?? null,
    visibleIds: () => (pass ? pass.index.visible : []),
    currentMetrics: () => (pass ? pass.metrics : null),
    anchorTransform,
  };
}
