// The drawing pass. Every call shows exactly what a full rebuild would show (lay out,
// build every topic element, measure, lay out again, place, then the connectors one frame
// later), but it touches only what changed: a topic element whose inputs are the same as
// in the last pass is kept, together with the height measured for it, and only moved when
// its place changed. The pass reads the page in one phase and writes it in another. The
// topic elements stand in groups whose boxes follow them (group-layer.js); the connectors
// are drawn by the connector layer (connector-layer.js).

import { buildTreeIndex } from "../layout/tree-index.js";
import { createMetrics } from "../layout/metrics.js";
import { layoutMap, nodeRect as boxOf } from "../layout/layout.js";
import { diagramBounds as boundsOf } from "../layout/viewport.js";
import { topicView, updateTopicInputs, mapInputKey, anchorTransform } from "../layout/topic-view.js";
import { groupKey } from "../layout/topic-groups.js";
import { createNodeElement } from "./topic-element.js";
import { markSelection, restyleSelection, selectionOf, asSet } from "./selection-pass.js";
import { createGroupLayer } from "./group-layer.js";
import { createConnectorLayer } from "./connector-layer.js";
import { phaseClock } from "./phase-clock.js";

// Above this many new topic elements a pass places them by an estimated layout first.
const FIRST_LAYOUT_THRESHOLD = 64;
// Above this many drawn topics the topics' transitions are switched off.
const LARGE_MAP_TOPICS = 2000;

// Whether the topics drawn before and still drawn (`seen` in this pass) come in the same
// order in `visible` as in `before`.
function sameOrder(before, visible, records, stamp) {
  // Most passes draw the same topics as the last one: compared by id alone.
  if (before.length === visible.length) {
    let k = 0;
    while (k < before.length && before[k] === visible[k].id) k += 1;
    if (k === before.length) return true;
  }
  let i = 0;
  for (const entry of visible) {
    const rec = records.get(entry.id);
    if (!rec || rec.seen !== stamp) continue; // new this pass
    while (i < before.length && records.get(before[i])?.seen !== stamp) i += 1;
    if (i >= before.length || before[i] !== entry.id) return false;
    i += 1;
  }
  return true;
}

// Whether two class lists differ in the `selected` class at most.
function sameApartFromSelected(a, b) {
  const strip = (list) => list.split(" ").filter((name) => name !== "selected").join(" ");
  return strip(a) === strip(b);
}

const NO_SELECTION = Object.freeze({ selectedId: null, selectedIds: new Set() });
const sameInputs = (a, b) => a.length === b.length && a.every((value, i) => value === b[i]);
const entriesOf = (table) => (table instanceof Map ? [...table.values()] : Object.values(table || {}));

/**
 * `state`: the editor state (data, selectedId, selectedIds, isDirty, history, future,
 * positions, measuredNodeHeights, summaryPositions). `dom`: {nodes, connections}.
 * `measure(font, text)`: the text measurer. `hooks`: the page's other refreshes, each
 * optional (setDirtyState, syncWindowTitle, renderSummaries, braces, updatePanel(options:
 * {mapUnchanged} after a change of the selection alone),
 * updateTransform, updateHistoryButtons, renderCanvasTabs, renderOutline; after a change of
 * the selection alone, markSummaries and renderOutlineSelection; `timings`
 * receives the durations of the phases of each pass, for the benchmark).
 */
export function createCanvasRenderer({ state, dom, measure, hooks = {}, frame = requestAnimationFrame }) {
  const records = new Map(); // topic id -> {el, inputs, className, x, y, width, lineCount, height}
  let pass = null; // {index, metrics, mapKey, map, epoch, hidden, sized}
  // The selection the topic elements show, and whether anything but the selection may
  // have changed since the last pass (a live resize, a size read again, new fonts).
  let drawnSelection = null;
  let onlySelectionSince = false;
  // The topic set the selection marks were last set for since then (`noteMarks`), or null.
  let markedSince = null;
  let rendering = false;
  let epoch = 0; // bumped when every kept element must be rebuilt
  let drawnOrder = []; // topic ids in the order of the last pass
  // The last pass's places, kept while nothing they are worked out from changed:
  // {positions, hidden, freeKey}.
  let laidOut = null;
  // The sizes drawn for the topics of maps shown before (a canvas switched away from), with
  // the inputs they were drawn from: map -> Map(id -> {neutral, width, height}). An export
  // of all canvases lays them out from these instead of drawing each canvas again.
  const booked = new WeakMap();

  const side = (name, run) => {
    try {
      run();
    } catch (error) {
      console.error(`${name} failed during the redraw`, error);
    }
  };

  const groups = createGroupLayer({ layer: dom.nodes, records, shown: () => !!pass && !pass.hidden });
  const connectors = createConnectorLayer({ state, svg: dom.connections, records, current: () => pass, hooks, side, frame });
  // New fonts may wrap any topic anew (the page draws again once they are in): every box
  // goes until the next pass.
  globalThis.document?.fonts?.addEventListener?.("loadingdone", () => {
    groups.unboxAll();
    laidOut = null;
  });

  // `pos`: where the element is placed at first, if known. `x`, `y` are the topic's place
  // in the world; its style holds that place less `gx`, `gy`, the offset of the group it
  // was written for.
  // `origin`: the offset of the group it goes into, if known; `key`: what it is grouped by.
  function buildRecord(view, inputs, neutral, pos, origin, key) {
    const gx = origin ? origin.x : 0;
    const gy = origin ? origin.y : 0;
    const el = createNodeElement(view, pos && origin ? { x: pos.x - gx, y: pos.y - gy, side: pos.side } : pos);
    const x = pos ? pos.x : NaN;
    const y = pos ? pos.y : NaN;
    // `side` is the anchor the element is drawn with; `bw`, `bh` the size its group's box
    // holds (the drawn size, and what was read from the element after).
    return { el, inputs, neutral, hasImage: !!view.image, className: el.className, x, y, gx, gy, side: pos ? pos.side : undefined, width: view.width, lineCount: view.lineCount, height: -1, bw: 0, bh: 0, key };
  }

  function render() {
    if (rendering) throw new Error("render: a drawing pass is already running");
    rendering = true;
    try {
      side("setDirtyState", () => hooks.setDirtyState?.(state.isDirty));
      side("syncWindowTitle", () => hooks.syncWindowTitle?.());
      drawTopics();
      side("renderSummaries", () => hooks.renderSummaries?.());
      connectors.schedule();
      side("updatePanel", () => hooks.updatePanel?.());
      side("updateTransform", () => hooks.updateTransform?.());
      side("updateHistoryButtons", () => updateHistoryButtons());
      side("renderCanvasTabs", () => hooks.renderCanvasTabs?.());
      side("renderOutline", () => hooks.renderOutline?.());
    } finally {
      rendering = false;
    }
  }

  /**
   * Redraws after a change of the topic selection alone (the map untouched since the last
   * pass): the topics whose look follows the selection, the summaries' marks, the connector
   * highlights one frame later, the property panel and the outline's selected rows, and the
   * page's other refreshes as `render` runs them (a running tab rename ends there). The
   * view is not applied again: its scroll space follows the diagram's bounds, which a
   * selection does not change. What is drawn is what `render` draws; anything else since
   * the last pass makes it one.
   */
  function renderSelection() {
    if (rendering) throw new Error("render: a drawing pass is already running");
    if (!pass || !onlySelectionSince || pass.map !== state.data || pass.epoch !== epoch || shownChanged()) return render();
    rendering = true;
    try {
      side("setDirtyState", () => hooks.setDirtyState?.(state.isDirty));
      side("syncWindowTitle", () => hooks.syncWindowTitle?.());
      const after = selectionOf(state);
      restyleSelection(records, pass, drawnSelection, after, markedSince);
      drawnSelection = after;
      markedSince = null;
      side("markSummaries", () => hooks.markSummaries?.());
      connectors.schedule();
      side("updatePanel", () => hooks.updatePanel?.({ mapUnchanged: true }));
      side("updateHistoryButtons", () => updateHistoryButtons());
      side("renderCanvasTabs", () => hooks.renderCanvasTabs?.());
      side("renderOutline", () => (hooks.renderOutlineSelection ?? hooks.renderOutline)?.());
    } finally {
      rendering = false;
    }
  }

  // Whether the canvas was shown or hidden since the last pass, told as that pass tells it.
  function shownChanged() {
    const el = pass.sized;
    if (!el) return false;
    const hidden = el.checkVisibility ? !el.checkVisibility() : el.offsetHeight === 0;
    return hidden !== pass.hidden;
  }

  function updateHistoryButtons() {
    if (hooks.updateHistoryButtons) return hooks.updateHistoryButtons();
    const undo = document.getElementById("undoBtn");
    const redo = document.getElementById("redoBtn");
    if (undo) undo.disabled = !(state.history && state.history.length);
    if (redo) redo.disabled = !(state.future && state.future.length);
  }

  // One pass over the topics, phase by phase: compare (which topics changed, read from the
  // model alone), views and text measurement, write (elements built, removed and put in
  // their groups), one read sweep of the new sizes, the second layout, and the move of
  // every group and topic to its place.
  function drawTopics() {
    onlySelectionSince = false;
    const clock = hooks.timings ? phaseClock() : null;
    const map = state.data;
    if (pass && pass.map !== map) bookSizes(pass.map);
    const index = buildTreeIndex(map, pass ? pass.index : null);
    const heights = new Map();
    const metrics = createMetrics(map, { measure, measuredHeights: heights, index });
    const selection = { selectedId: state.selectedId ?? null, selectedIds: asSet(state.selectedIds) };
    const mapKey = `${mapInputKey(map)}|${epoch}`;
    const visible = index.visibleEntries;
    clock?.lap("index");

    // Read phase: which topics changed, their views and with them every text measurement,
    // before the page changes.
    const { fresh, marked, stamp, reparented } = compareTopics(index, visible, selection, mapKey);
    const kept = visible.length - fresh.length;
    clock?.lap("compare");
    // Text measurement (widths, then line counts; both kept on the metrics) is timed on
    // its own: on a map just opened it is most of the views' cost.
    for (const { entry } of fresh) metrics.nodeTextLineCount(entry.node);
    clock?.lap("measure");
    const views = fresh.map(({ entry }) => topicView(index, metrics, entry.id, entry.side, selection));
    for (const entry of marked) markSelection(entry.rec, topicView(index, metrics, entry.id, entry.side, selection));
    clock?.lap("views");

    const orderKept = writeTopics({ index, metrics, visible, fresh, views, kept, stamp, selection, mapKey }, clock);
    if (reparented || !orderKept) connectors.geometryChanged();
    clock?.lap("write");

    const { hidden, heightRead, unsized } = readSizes(visible, fresh, kept, heights);
    if (heightRead) connectors.geometryChanged();
    clock?.lap("read");

    // Second layout with the measured heights, then move what moved. The same topics in
    // the same order and tree, with the same sizes and free places, have the same places
    // (a selection change): the last ones hold and nothing moves.
    let freeKey = "";
    for (const e of index.freeEntries) {
      const fp = e.node.freePosition || {};
      freeKey += `${e.id} ${fp.x} ${fp.y}\n`;
    }
    const placesHold = laidOut !== null && orderKept && !reparented && !heightRead && laidOut.hidden === hidden && laidOut.freeKey === freeKey;
    const positions = placesHold ? laidOut.positions : layoutMap(index, metrics);
    clock?.lap("layout");
    // Each group's topics go to their places, and its box follows them.
    const { moved, shifted } = placesHold ? { moved: 0, shifted: 0 } : groups.move(visible, positions, hidden);
    if (moved > 0) connectors.geometryChanged();
    clock?.lap("move");

    laidOut = { positions, hidden, freeKey };
    state.positions = positions;
    state.measuredNodeHeights = heights;
    // An element with a size tells the next selection change whether the canvas was
    // shown or hidden since (the outline view hides it).
    const sized = visible.length > 0 ? visible[0].rec.el : null;
    pass = { index, metrics, mapKey, map, epoch, hidden, sized };
    drawnSelection = selectionOf(state);
    markedSince = null;
    // Elements without a size (a hidden canvas) are read again by the next pass.
    onlySelectionSince = !unsized;
    if (clock) hooks.timings({ phase: "topics", built: fresh.length, kept, moved, shifted, ...clock.laps });
  }

  // Which visible topics must be built (`fresh`: {entry, inputs, old}, with the element
  // they replace) and which kept ones changed in their selection alone (`marked`: patched
  // in place). Every kept topic is stamped as seen, and hands its width, line count and
  // height to the metrics through its entry.
  function compareTopics(index, visible, selection, mapKey) {
    const fresh = [];
    const marked = [];
    const stamp = {};
    let reparented = false;
    for (let i = 0; i < visible.length; i += 1) {
      const entry = visible[i];
      const rec = records.get(entry.id);
      if (rec) {
        rec.seen = stamp;
        rec.key = groupKey(entry);
        const parentId = entry.parent ? entry.parent.id : null;
        if (rec.parentId !== parentId) {
          rec.parentId = parentId;
          reparented = true;
        }
      }
      const inputs = rec ? rec.inputs : [];
      const changed = updateTopicInputs(inputs, index, entry, selection, mapKey);
      const usable = rec && rec.el.className === rec.className;
      // A selection-only change is patched, except on a topic with a picture, whose
      // picture block changes with the selection too: that one is rebuilt. The selection
      // view may already have marked the element (a click does), so its `selected` class
      // may differ from the recorded one.
      if (
        rec && changed && !rec.hasImage && (usable || sameApartFromSelected(rec.el.className, rec.className)) &&
        !updateTopicInputs(rec.neutral, index, entry, NO_SELECTION, mapKey)
      ) {
        marked.push(entry);
      } else if (!usable || changed) {
        fresh.push({ entry, inputs, old: rec || null });
        continue;
      }
      entry.w = rec.width;
      entry.lc = rec.lineCount;
      entry.rec = rec;
      if (rec.height > 0) entry.mh = rec.height;
    }
    return { fresh, marked, stamp, reparented };
  }

  // Write phase: the topics no longer drawn and the replaced elements go, the fresh ones
  // are built and every element is put in its group in drawing order. Answers whether the
  // drawn topics and their order are those of the last pass.
  function writeTopics({ index, metrics, visible, fresh, views, kept, stamp, selection, mapKey }, clock) {
    const layer = dom.nodes;
    // On a large map every frame of a topic's shadow or anchor transition lays out the
    // whole topic layer again (about 50 ms a frame at 10,000 topics in WebKitGTK), so large
    // maps show the end state at once. The class goes on before the elements do: set
    // after the read sweep, it would restyle every topic a second time.
    const large = visible.length > LARGE_MAP_TOPICS;
    if (layer.classList.contains("is-large") !== large) layer.classList.toggle("is-large", large);
    // Summary elements and anything else in the layer are rebuilt by their owners.
    groups.removeOthers();
    let replacedCount = 0;
    for (const item of fresh) if (item.old) replacedCount += 1;
    const touched = new Set(); // groups that lost or gained topics
    if (kept === 0) {
      groups.clear();
      records.clear();
      for (const item of fresh) item.old = null;
    } else if (records.size !== kept + replacedCount) {
      // Some topics are no longer drawn.
      for (const [id, rec] of records) {
        if (rec.seen !== stamp) {
          touched.add(rec.el.parentNode);
          rec.el.remove();
          records.delete(id);
        }
      }
    }
    for (const item of fresh) {
      if (!item.old) continue;
      touched.add(item.old.el.parentNode);
      item.old.el.remove();
    }
    // Many new elements (a map just opened): place them by a first layout with estimated
    // heights before they go in; where the estimate is right they never move again.
    const estimated = fresh.length > FIRST_LAYOUT_THRESHOLD ? layoutMap(index, metrics) : null;
    // A first drawing's groups get their offsets from the estimate before their topics are
    // written, so that the box found after measuring mostly holds them: one write a topic.
    // It builds its topics in drawing order.
    const first = kept === 0 ? groups.planFirst(visible, estimated, views, metrics) : null;
    clock?.lap("estimate");
    for (let i = 0; i < fresh.length; i += 1) {
      // What the element shows apart from the selection, to tell a selection-only change:
      // for a topic outside the selection, its inputs as they are.
      const id = fresh[i].entry.id;
      let neutral;
      if (selection.selectedId !== id && !selection.selectedIds.has(id)) {
        neutral = fresh[i].inputs.slice();
      } else {
        neutral = [];
        updateTopicInputs(neutral, index, fresh[i].entry, NO_SELECTION, mapKey);
      }
      const pos = estimated ? estimated.get(fresh[i].entry.id) : undefined;
      const rec = buildRecord(views[i], fresh[i].inputs, neutral, pos, first ? first.originAt(i) : null, groupKey(fresh[i].entry));
      records.set(fresh[i].entry.id, rec);
      rec.parentId = fresh[i].entry.parent ? fresh[i].entry.parent.id : null;
      fresh[i].entry.rec = rec;
    }
    clock?.lap("elements");
    if (kept === 0) {
      groups.buildFirst(visible, first);
    } else if (fresh.length > 0 || touched.size > 0 || !sameOrder(drawnOrder, visible, records, stamp)) {
      groups.place(visible, touched);
    } else {
      // Nothing new, nothing removed, the same order: the same topics as last time.
      return true;
    }
    drawnOrder = visible.map((entry) => entry.id);
    return false;
  }

  // One read sweep: new elements, and kept ones that had no size (a hidden canvas). While
  // the canvas is hidden every element reads 0, as freshly built ones would: one kept
  // element tells, and the pass then works with estimates as a full rebuild would. With
  // nothing to read the page is not asked for a layout: the canvas's visibility is then
  // taken from its style alone. Fills `heights` with what the second layout uses.
  function readSizes(visible, fresh, kept, heights) {
    const reading = fresh.length > 0 || visible.some((entry) => entry.rec.height <= 0);
    const probe = kept > 0 ? visible.find((entry) => entry.rec.height > 0) : null;
    let hidden = false;
    let heightRead = false;
    let unsized = false;
    if (probe) {
      const el = probe.rec.el;
      hidden = reading || !el.checkVisibility ? el.offsetHeight === 0 : !el.checkVisibility();
    }
    for (const entry of visible) {
      const rec = entry.rec;
      if (rec.height <= 0) {
        rec.height = rec.el.offsetHeight;
        rec.bw = Math.max(rec.width, rec.el.offsetWidth);
        rec.bh = rec.height;
        heightRead = true;
        if (rec.height <= 0) unsized = true;
      }
      const h = hidden ? 0 : rec.height;
      entry.mh = h;
      heights.set(entry.id, h);
    }
    return { hidden, heightRead, unsized };
  }

  // Keeps the sizes of the topics now drawn for `map`, before its elements go.
  function bookSizes(map) {
    if (pass.hidden) return;
    const book = new Map();
    for (const [id, rec] of records) if (rec.height > 0) book.set(id, { neutral: rec.neutral, width: rec.width, height: rec.height });
    booked.set(map, book);
  }

  /**
   * What a drawing pass of `map` with `selection` leaves, without drawing it and without
   * touching the editor's own drawing: {index, metrics, positions, sizeOf(id)}. A topic
   * drawn before from the same inputs (on screen now, or when its canvas was last shown)
   * keeps its size; the others are built as a pass builds them, in one hidden layer beside
   * the topic layer (the same style rules apply), and read in one sweep once `ready(elements)`
   * (their pictures loaded) has settled. A hidden canvas reads no sizes: the estimates stand,
   * as in a pass.
   */
  async function measuredLayout(map, selection, ready = async () => {}) {
    const index = buildTreeIndex(map);
    const heights = new Map();
    const metrics = createMetrics(map, { measure, measuredHeights: heights, index });
    const mapKey = `${mapInputKey(map)}|${epoch}`;
    const hidden = dom.nodes.checkVisibility ? !dom.nodes.checkVisibility() : dom.nodes.offsetParent === null;
    const live = !!pass && pass.map === map;
    const known = hidden ? null : live ? (pass.hidden ? null : records) : booked.get(map) || null;
    const widths = new Map();
    const fresh = [];
    for (const entry of index.visibleEntries) {
      const neutral = [];
      updateTopicInputs(neutral, index, entry, NO_SELECTION, mapKey);
      const size = known ? known.get(entry.id) : undefined;
      if (size && size.height > 0 && sameInputs(size.neutral, neutral)) {
        widths.set(entry.id, size.width);
        heights.set(entry.id, size.height);
      } else {
        fresh.push({ entry, neutral });
      }
    }
    if (fresh.length > 0) {
      const chosen = { selectedId: selection.selectedId ?? null, selectedIds: asSet(selection.selectedIds) };
      for (const { entry } of fresh) metrics.nodeTextLineCount(entry.node);
      const views = fresh.map(({ entry }) => topicView(index, metrics, entry.id, entry.side, chosen));
      const layer = document.createElement("div");
      layer.className = dom.nodes.className;
      layer.setAttribute("aria-hidden", "true");
      layer.style.visibility = "hidden";
      const group = document.createElement("div");
      group.className = "topic-group";
      const elements = views.map((view) => createNodeElement(view));
      group.append(...elements);
      layer.append(group);
      dom.nodes.after(layer);
      try {
        await ready(elements);
        const book = booked.get(map) || new Map();
        for (let i = 0; i < fresh.length; i += 1) {
          const el = elements[i];
          const height = el.offsetHeight;
          // A picture's topic is read whole once its picture is in, as the export's settling
          // reads a drawn one.
          const width = views[i].image ? el.offsetWidth || views[i].width : views[i].width;
          const id = fresh[i].entry.id;
          widths.set(id, width);
          heights.set(id, height);
          if (height > 0 && !live) book.set(id, { neutral: fresh[i].neutral, width, height });
        }
        if (book.size > 0 && !live) booked.set(map, book);
      } finally {
        layer.remove();
      }
    }
    const positions = layoutMap(index, metrics);
    const sizeOf = (id) => {
      const height = heights.get(id);
      return {
        width: widths.get(id) || metrics.estimatedNodeWidth(id),
        height: height > 0 ? height : metrics.defaultNodeHeight(id),
      };
    };
    return { index, metrics, positions, sizeOf };
  }

  /** Re-reads the size of a live topic element that changed size without a new pass. */
  function refreshNodeSize(id) {
    const rec = records.get(id);
    if (!rec) return;
    rec.width = rec.el.offsetWidth || rec.width;
    rec.height = rec.el.offsetHeight;
    rec.bw = rec.width;
    rec.bh = rec.height;
    // The topic is painted at its new size in this frame: its group's box follows now.
    groups.refit(rec.el.parentNode);
    connectors.geometryChanged();
    laidOut = null;
    onlySelectionSince = false;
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

  /** Rebuilds every topic element at the next pass, e.g. after the page's fonts changed. */
  function invalidate() {
    epoch += 1;
    onlySelectionSince = false;
  }

  /**
   * Rebuilds one topic element at the next pass. Code that changes a live topic element
   * other than through its classes (a live width while dragging the width handle) calls it.
   */
  function invalidateNode(id) {
    const rec = records.get(id);
    if (rec) rec.inputs.length = 0;
    onlySelectionSince = false;
  }

  return {
    render,
    renderSelection,
    /** Tells that the topics' selection marks were just set for `ids`, without a redraw. */
    noteMarks: (ids) => {
      markedSince = new Set(ids);
    },
    /** The topic set the drawn selection marks show now, or null before a first pass. */
    markedIds: () => markedSince ?? drawnSelection?.selectedIds ?? null,
    renderConnections: connectors.render,
    refreshNodeSize,
    nodeRect,
    diagramBounds,
    invalidate,
    invalidateNode,
    /** Whether the last pass drew a hidden canvas, laid out by the estimates and unboxed. */
    drawnHidden: () => !!pass && pass.hidden,
    nodeElement: (id) => records.get(id)?.el ?? null,
    visibleIds: () => (pass ? pass.index.visible : []),
    measuredLayout,
    currentMetrics: () => (pass ? pass.metrics : null),
    anchorTransform,
  };
}
