// The drawing pass. Every call shows exactly what a full rebuild would show (lay out,
// build every topic element, measure, lay out again, place, then the connectors one frame
// later), but it touches only what changed: a topic element whose inputs are the same as
// in the last pass is kept, together with the height measured for it, and only moved when
// its place changed. The pass reads the page in one phase and writes it in another.

import { buildTreeIndex } from "../layout/tree-index.js";
import { createMetrics } from "../layout/metrics.js";
import { layoutMap, nodeRect as boxOf } from "../layout/layout.js";
import { planConnections, connectorBox, planExtent } from "../layout/connectors.js";
import { diagramBounds as boundsOf } from "../layout/viewport.js";
import { topicView, updateTopicInputs, mapInputKey, anchorTransform } from "../layout/topic-view.js";
import { connectionColor, connectionStrokeWidth } from "../model/palettes.js";
import { createNodeElement } from "./topic-element.js";
import { markSelection, restyleSelection, selectionOf } from "./selection-pass.js";
import { clearChildren } from "../engine.js";
import { groupBox, originHolds } from "../layout/group-box.js";
import { groupKey, groupRuns } from "../layout/topic-groups.js";

const SVG_NS = "http://www.w3.org/2000/svg";
// Above this many new topic elements a pass places them by an estimated layout first.
const FIRST_LAYOUT_THRESHOLD = 64;
// Above this many drawn topics the topics' transitions are switched off.
const LARGE_MAP_TOPICS = 2000;
// Topic elements stand in groups of about this many inside the topic layer: each group is
// a containing block of its own, so a change inside one lays out its topics, not all.
const GROUP_SIZE = 128;
// A group that grew past this many topics is split again.
const GROUP_LIMIT = 2 * GROUP_SIZE;
// Runs of at least this many new topics get groups of their own.
const GROUP_RUN = GROUP_SIZE / 2;
// A group holding at least this many topics ends where the side changes
// (ui/layout/topic-groups.js).
const GROUP_LEAST = GROUP_SIZE / 4;
const runsOf = (count, keyAt) => groupRuns(count, keyAt, GROUP_SIZE, GROUP_LEAST);
// A group whose topics move by one offset is moved instead of its topics, when every place
// involved is a whole number of 1/64 px (the engine's layout unit) small enough to stay
// exact through the style's single-precision lengths: the sum of the group's and the
// topic's place then lands exactly where the topic's own place would.
const LAYOUT_UNITS = 64;
const EXACT_LIMIT = 2 ** 18;
const exact = (v) => Number.isInteger(v * LAYOUT_UNITS) && Math.abs(v) < EXACT_LIMIT;
// A group whose places are all exact and whose topics all have a size gets a box: it
// stands at its offset (a whole pixel at or above and left of the box its topics need,
// ui/layout/group-box.js) and reaches to that box's far corner; it clips its paint to
// that and is skipped by the engine while out of view (`.topic-group.boxed`). The offset
// stays while it is at most this far above and left of the needed box; a new one is set
// half of it above and left, so that topics growing, moving or coming in by less than
// that in any direction rewrite no place but the group's own size.
const BOX_SLACK = 256;
const originOf = (box) => ({ x: box.left - BOX_SLACK / 2, y: box.top - BOX_SLACK / 2 });

// Durations of the phases of a pass, for the benchmark (`hooks.timings`).
function phaseClock() {
  let last = performance.now();
  const laps = {};
  return {
    laps,
    lap(name) {
      const t = performance.now();
      laps[name] = t - last;
      last = t;
    },
  };
}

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
const asSet = (value) => (value instanceof Set ? value : new Set(value || []));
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
  const groups = new Map(); // the group elements in the topic layer -> {x, y, box}: offset, box size or null
  const paths = new Map(); // forId -> {el, d, stroke, width, kind, nums}
  let pass = null; // {index, metrics, mapKey, map, epoch}
  // The selection the topic elements show, and whether anything but the selection may
  // have changed since the last pass (a live resize, a size read again, new fonts).
  let drawnSelection = null;
  let onlySelectionSince = false;
  // The topic set the selection marks were last set for since then (`noteMarks`), or null.
  let markedSince = null;
  let rendering = false;
  let connectionsQueued = false;
  let epoch = 0; // bumped when every kept element must be rebuilt
  let drawnOrder = []; // topic ids in the order of the last pass
  // The last connector plan, and whether any topic was built, removed, moved, re-parented
  // or resized since: while none was, the plan holds and only its highlights can change.
  let planned = null; // {plan, byMember: id -> items, selected: Set, lineKey, margin, extent}
  let geometryChanged = true;
  // The last pass's places, kept while nothing they are worked out from changed:
  // {positions, hidden, freeKey}.
  let laidOut = null;
  // The sizes drawn for the topics of maps shown before (a canvas switched away from), with
  // the inputs they were drawn from: map -> Map(id -> {neutral, width, height}). An export
  // of all canvases lays them out from these instead of drawing each canvas again.
  const booked = new WeakMap();

  // A picture or a font that comes in after a pass can change a topic's size before the
  // next pass: the group's box then follows the picture's topic at once, and new fonts
  // (which may wrap any topic anew; the page draws again once they are in) take every box
  // away until the next pass.
  dom.nodes.addEventListener(
    "load",
    (event) => {
      const el = event.target.closest?.(".mind-node");
      const rec = el ? records.get(el.dataset.id) : undefined;
      if (!rec || rec.el !== el || !pass || pass.hidden) return;
      const width = el.offsetWidth;
      const height = el.offsetHeight;
      if (width <= rec.bw && height <= rec.bh) return;
      rec.bw = Math.max(rec.bw, width);
      rec.bh = Math.max(rec.bh, height);
      refitGroup(el.parentNode);
    },
    true,
  );
  globalThis.document?.fonts?.addEventListener?.("loadingdone", () => unboxAll());

  const side = (name, run) => {
    try {
      run();
    } catch (error) {
      console.error(`${name} failed during the redraw`, error);
    }
  };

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

  // The offsets of a first drawing's groups (`runs` of `visible`, in drawing order) from
  // the estimated places and heights; null for a group with a place that is not exact.
  function estimatedOrigins(visible, runs, estimated, views, metrics) {
    const origins = [];
    for (const [from, to] of runs) {
      const topics = [];
      for (let k = from; k < to; k += 1) {
        const pos = estimated.get(visible[k].id);
        if (!pos || !exact(pos.x) || !exact(pos.y)) break;
        topics.push({ x: pos.x, y: pos.y, side: pos.side, width: views[k].width, height: metrics.defaultNodeHeight(visible[k].id) });
      }
      const box = topics.length === to - from ? groupBox(topics) : null;
      const origin = box ? originOf(box) : null;
      if (origin) origin.box = { width: box.left + box.width - origin.x, height: box.top + box.height - origin.y };
      origins.push(origin);
    }
    return origins;
  }

  // Group elements hold topic elements only and show nothing of their own; a group may
  // stand at an offset, which its topics' places are written against. A part split off a
  // group (`like`) keeps its offset, so its topics stay where they are.
  function emptyGroup(like = null) {
    const group = document.createElement("div");
    group.className = "topic-group";
    group.setAttribute("role", "none");
    const offset = like ? groups.get(like) : null;
    if (offset && (offset.x !== 0 || offset.y !== 0)) {
      group.style.left = `${offset.x}px`;
      group.style.top = `${offset.y}px`;
      groups.set(group, { x: offset.x, y: offset.y, box: null });
    } else {
      groups.set(group, { x: 0, y: 0, box: null });
    }
    return group;
  }

  // Gives a group the box {width, height} from its offset, or takes it away (null). A box
  // is written only when it changed.
  function setBox(group, info, box) {
    const was = info.box;
    if (was === box || (was && box && was.width === box.width && was.height === box.height)) return;
    info.box = box;
    if (!box) {
      group.classList.remove("boxed");
      for (const name of ["width", "height", "contain-intrinsic-size"]) group.style.removeProperty(name);
      return;
    }
    group.style.width = `${box.width}px`;
    group.style.height = `${box.height}px`;
    group.style.containIntrinsicSize = `${box.width}px ${box.height}px`;
    if (!was) group.classList.add("boxed");
  }

  // The box a group's topics need, from their places and drawn sizes, or null.
  const boxTopic = (rec) => ({ x: rec.x, y: rec.y, side: rec.side, width: rec.bw, height: rec.bh });
  function neededBox(group) {
    const topics = [];
    for (const el of group.children) {
      const rec = records.get(el.dataset.id);
      if (!rec || rec.el !== el || !exact(rec.x) || !exact(rec.y)) return null;
      topics.push(boxTopic(rec));
    }
    return groupBox(topics);
  }

  // Brings one group's box to its topics as they are now drawn, between passes (a topic
  // grew or shrank): its offset stays when it holds, else the group goes to the new box's
  // origin and its topics are written against it; without a box it is as before boxes.
  function refitGroup(group) {
    const info = groups.get(group);
    if (!info) return;
    const box = pass && !pass.hidden ? neededBox(group) : null;
    if (!box) return setBox(group, info, null);
    if (!originHolds(info, box, BOX_SLACK)) {
      const origin = originOf(box);
      moveOffset(group, info, origin.x, origin.y);
      for (const el of group.children) {
        const rec = records.get(el.dataset.id);
        if (rec.gx !== origin.x) el.style.left = `${rec.x - origin.x}px`;
        if (rec.gy !== origin.y) el.style.top = `${rec.y - origin.y}px`;
        rec.gx = origin.x;
        rec.gy = origin.y;
      }
    }
    setBox(group, info, { width: box.left + box.width - info.x, height: box.top + box.height - info.y });
  }

  function moveOffset(group, info, x, y) {
    if (info.x !== x) x === 0 ? group.style.removeProperty("left") : (group.style.left = `${x}px`);
    if (info.y !== y) y === 0 ? group.style.removeProperty("top") : (group.style.top = `${y}px`);
    info.x = x;
    info.y = y;
  }

  // Takes every group's box away until the next pass walks the groups again.
  function unboxAll() {
    for (const [group, info] of groups) setBox(group, info, null);
    laidOut = null;
  }

  // The grouping key of a drawn topic element.
  const keyOfElement = (el) => records.get(el.dataset.id)?.key;

  // A group holding the elements of `entries[from..to)`, in order.
  function newGroup(entries, from, to, origin = null) {
    const group = emptyGroup();
    if (origin) {
      // Boxed from the start by the estimate: the topics go into a group that is as it
      // will stay, rather than one every topic of which is restyled when its box comes.
      // Their sizes read the same (the box clips, it does not size them) and the box is
      // brought to what was read in the same task, before anything is painted.
      const info = groups.get(group);
      moveOffset(group, info, origin.x, origin.y);
      setBox(group, info, origin.box);
    }
    for (let i = from; i < to && i < entries.length; i += 1) group.append(entries[i].rec.el);
    return group;
  }

  // Brings the groups' topic elements, read in order, to the order of `visible`. Kept
  // elements stay where they are when their order holds; a new element goes in before the
  // next drawn element, a long run of them into groups of its own. Groups that grew too
  // large are split, empty ones removed.
  function placeInGroups(layer, visible, touched) {
    let group = layer.firstElementChild;
    while (group && !group.firstChild) group = group.nextElementSibling;
    let cursor = group ? group.firstChild : null;
    const advance = () => {
      cursor = cursor.nextSibling;
      while (!cursor && group) {
        group = group.nextElementSibling;
        cursor = group ? group.firstChild : null;
      }
    };
    // The group an element of `key` goes into before the cursor: the cursor's, or at the
    // end of the group before it when the cursor starts its group with another key and
    // that group ends with this one (a topic added at the end of a branch stays with it).
    const intoFor = (key) => {
      if (!cursor) return [layer.lastElementChild, null];
      const here = cursor.parentNode;
      const before = cursor === here.firstChild ? here.previousElementSibling : null;
      if (before && groups.has(before) && before.lastElementChild && keyOfElement(cursor) !== key && keyOfElement(before.lastElementChild) === key) {
        return [before, null];
      }
      return [here, cursor];
    };
    let run = [];
    const flush = () => {
      if (run.length === 0) return;
      if (run.length >= GROUP_RUN || groups.size === 0) {
        // Split the cursor's group at the cursor (moving its smaller part into a group of
        // its own), then put the run's groups in between.
        let before = null;
        if (cursor) {
          before = cursor.parentNode;
          if (cursor !== before.firstChild) {
            const head = [];
            for (let el = before.firstChild; el !== cursor; el = el.nextSibling) head.push(el);
            const part = emptyGroup(before);
            if (head.length * 2 <= before.childElementCount) {
              part.append(...head);
              before.before(part);
            } else {
              const tail = [];
              for (let el = cursor; el; el = el.nextSibling) tail.push(el);
              part.append(...tail);
              before.after(part);
              before = part;
              group = part;
            }
          }
        }
        const fragment = document.createDocumentFragment();
        for (const [from, to] of runsOf(run.length, (i) => run[i].rec.key)) fragment.append(newGroup(run, from, to));
        layer.insertBefore(fragment, before);
      } else {
        const fragment = document.createDocumentFragment();
        for (const entry of run) fragment.append(entry.rec.el);
        const [into, next] = intoFor(run[0].rec.key);
        into.insertBefore(fragment, next);
        touched.add(into);
      }
      run = [];
    };
    for (const entry of visible) {
      const el = entry.rec.el;
      if (!el.parentNode) {
        run.push(entry);
        continue;
      }
      flush();
      if (el === cursor) {
        advance();
      } else {
        touched.add(el.parentNode);
        const [into, next] = intoFor(entry.rec.key);
        into.insertBefore(el, next);
        touched.add(into);
      }
    }
    flush();
    for (const touchedGroup of touched) {
      if (!touchedGroup || !groups.has(touchedGroup)) continue;
      const count = touchedGroup.childElementCount;
      if (count === 0) {
        touchedGroup.remove();
        groups.delete(touchedGroup);
      } else if (count > GROUP_LIMIT) {
        const children = [...touchedGroup.children];
        const fragment = document.createDocumentFragment();
        for (const [from, to] of runsOf(children.length, (i) => keyOfElement(children[i])).slice(1)) {
          const part = emptyGroup(touchedGroup);
          part.append(...children.slice(from, to));
          fragment.append(part);
        }
        touchedGroup.after(fragment);
      }
    }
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
      scheduleConnections();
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

  function drawTopics() {
    onlySelectionSince = false;
    const clock = hooks.timings ? phaseClock() : null;
    const map = state.data;
    if (pass && pass.map !== map) bookSizes(pass.map);
    const layer = dom.nodes;
    const index = buildTreeIndex(map, pass ? pass.index : null);
    const heights = new Map();
    const metrics = createMetrics(map, { measure, measuredHeights: heights, index });
    const selection = { selectedId: state.selectedId ?? null, selectedIds: asSet(state.selectedIds) };
    const mapKey = `${mapInputKey(map)}|${epoch}`;
    const visible = index.visibleEntries;
    clock?.lap("index");

    // Read phase: which topics changed, their views and with them every text measurement,
    // before the page changes. A kept topic hands its width and line count to the metrics.
    const fresh = []; // {entry, inputs, old}: topics to build, with the element they replace
    const marked = []; // kept topics whose selection alone changed: patched in place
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
          geometryChanged = true;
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
    const kept = visible.length - fresh.length;
    clock?.lap("compare");
    // Text measurement (widths, then line counts; both kept on the metrics) is timed on
    // its own: on a map just opened it is most of the views' cost.
    for (const { entry } of fresh) metrics.nodeTextLineCount(entry.node);
    clock?.lap("measure");
    const views = fresh.map(({ entry }) => topicView(index, metrics, entry.id, entry.side, selection));
    for (const entry of marked) markSelection(entry.rec, topicView(index, metrics, entry.id, entry.side, selection));
    clock?.lap("views");

    // Write phase. On a large map every frame of a topic's shadow or anchor transition lays
    // out the whole topic layer again (about 50 ms a frame at 10,000 topics in WebKitGTK),
    // so large maps show the end state at once. The class goes on before the elements do:
    // set after the read below, it would restyle every topic a second time.
    const large = visible.length > LARGE_MAP_TOPICS;
    if (layer.classList.contains("is-large") !== large) layer.classList.toggle("is-large", large);
    // Summary elements and anything else in the layer are rebuilt by their owners.
    if (layer.childElementCount !== groups.size) {
      for (const child of [...layer.children]) if (!groups.has(child)) child.remove();
    }
    let replacedCount = 0;
    for (const item of fresh) if (item.old) replacedCount += 1;
    const touched = new Set(); // groups that lost or gained topics
    let orderKept = false;
    if (kept === 0) {
      if (records.size > 0 || groups.size > 0) clearChildren(layer);
      records.clear();
      groups.clear();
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
    const runs = kept === 0 ? runsOf(visible.length, (i) => groupKey(visible[i])) : null;
    const origins = runs && estimated ? estimatedOrigins(visible, runs, estimated, views, metrics) : null;
    // A first drawing builds its topics in drawing order: the origin of each one's group.
    const originAt = origins ? new Array(visible.length) : null;
    if (originAt) runs.forEach(([from, to], r) => originAt.fill(origins[r], from, to));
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
      const rec = buildRecord(views[i], fresh[i].inputs, neutral, pos, originAt ? originAt[i] : null, groupKey(fresh[i].entry));
      records.set(fresh[i].entry.id, rec);
      rec.parentId = fresh[i].entry.parent ? fresh[i].entry.parent.id : null;
      fresh[i].entry.rec = rec;
    }
    clock?.lap("elements");
    if (kept === 0) {
      const fragment = document.createDocumentFragment();
      runs.forEach(([from, to], r) => fragment.append(newGroup(visible, from, to, origins ? origins[r] : null)));
      layer.append(fragment);
    } else if (fresh.length > 0 || touched.size > 0 || !sameOrder(drawnOrder, visible, records, stamp)) {
      placeInGroups(layer, visible, touched);
      geometryChanged = true;
    } else {
      // Nothing new, nothing removed, the same order: the same topics as last time.
      orderKept = true;
    }
    if (kept === 0) geometryChanged = true;
    if (!orderKept) drawnOrder = visible.map((entry) => entry.id);
    clock?.lap("write");

    // One read sweep: new elements, and kept ones that had no size (a hidden canvas). While
    // the canvas is hidden every element reads 0, as freshly built ones would: one kept
    // element tells, and the pass then works with estimates as a full rebuild would.
    // With nothing to read the page is not asked for a layout: the canvas's visibility is
    // then taken from its style alone.
    const reading = fresh.length > 0 || visible.some((entry) => entry.rec.height <= 0);
    const probe = kept > 0 ? visible.find((entry) => entry.rec.height > 0) : null;
    let hidden = false;
    let heightRead = false;
    if (probe) {
      const el = probe.rec.el;
      hidden = reading || !el.checkVisibility ? el.offsetHeight === 0 : !el.checkVisibility();
    }
    let unsized = false;
    for (const entry of visible) {
      const rec = entry.rec;
      if (rec.height <= 0) {
        rec.height = rec.el.offsetHeight;
        rec.bw = Math.max(rec.width, rec.el.offsetWidth);
        rec.bh = rec.height;
        geometryChanged = true;
        heightRead = true;
        if (rec.height <= 0) unsized = true;
      }
      const h = hidden ? 0 : rec.height;
      entry.mh = h;
      heights.set(entry.id, h);
    }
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
    let moved = 0;
    let shifted = 0;
    // Groups hold runs of consecutive topics in drawing order, so one walk sees each
    // group's topics together. A group is moved by the offset most of its topics moved by,
    // and only the others are written; a group with a place that is not exact goes back
    // to no offset, its topics written at their own places.
    let start = placesHold ? visible.length : 0;
    while (start < visible.length) {
      const group = visible[start].rec.el.parentNode;
      const own = groups.get(group);
      const offset = own || { x: 0, y: 0 };
      let end = start;
      let allExact = own !== undefined;
      for (; end < visible.length && visible[end].rec.el.parentNode === group; end += 1) {
        const pos = positions.get(visible[end].id);
        if (allExact && (!pos || !exact(pos.x) || !exact(pos.y))) allExact = false;
      }
      let tx = 0;
      let ty = 0;
      if (allExact) {
        tx = offset.x;
        ty = offset.y;
        // The most common move among the topics written for the present offset (a
        // majority vote: one pass for a candidate, one to count it).
        let cx = 0;
        let cy = 0;
        let votes = 0;
        for (let i = start; i < end; i += 1) {
          const rec = visible[i].rec;
          if (rec.gx !== offset.x || rec.gy !== offset.y) continue;
          const pos = positions.get(visible[i].id);
          const dx = pos.x - rec.x;
          const dy = pos.y - rec.y;
          if (votes === 0) {
            cx = dx;
            cy = dy;
            votes = 1;
          } else if (dx === cx && dy === cy) {
            votes += 1;
          } else {
            votes -= 1;
          }
        }
        if (votes > 0 && (cx !== 0 || cy !== 0) && exact(offset.x + cx) && exact(offset.y + cy)) {
          let count = 0;
          for (let i = start; i < end; i += 1) {
            const rec = visible[i].rec;
            const pos = positions.get(visible[i].id);
            if (rec.gx === offset.x && rec.gy === offset.y && pos.x - rec.x === cx && pos.y - rec.y === cy) count += 1;
          }
          if (count * 2 > end - start) {
            tx = offset.x + cx;
            ty = offset.y + cy;
          }
        }
      }
      // The box the group's topics need at their new places: the group takes its origin
      // unless the offset chosen above holds it.
      let box = null;
      if (allExact && !hidden) {
        const topics = [];
        for (let i = start; i < end; i += 1) {
          const rec = visible[i].rec;
          topics.push({ ...positions.get(visible[i].id), width: rec.bw, height: rec.bh });
        }
        box = groupBox(topics);
        if (box && !originHolds({ x: tx, y: ty }, box, BOX_SLACK)) ({ x: tx, y: ty } = originOf(box));
      }
      if (offset.x !== tx || offset.y !== ty) {
        moveOffset(group, offset, tx, ty);
        shifted += 1;
      }
      for (let i = start; i < end; i += 1) {
        const rec = visible[i].rec;
        const pos = positions.get(visible[i].id);
        if (!pos) continue;
        rec.side = pos.side;
        if (rec.x !== pos.x || rec.y !== pos.y) {
          moved += 1;
          geometryChanged = true;
        }
        // What the element's style holds is its place less the offset it was written for.
        if (rec.x !== pos.x || rec.gx !== tx) {
          const left = pos.x - tx;
          if (left !== rec.x - rec.gx) rec.el.style.left = `${left}px`;
          rec.x = pos.x;
          rec.gx = tx;
        }
        if (rec.y !== pos.y || rec.gy !== ty) {
          const top = pos.y - ty;
          if (top !== rec.y - rec.gy) rec.el.style.top = `${top}px`;
          rec.y = pos.y;
          rec.gy = ty;
        }
      }
      if (own) setBox(group, own, box ? { width: box.left + box.width - tx, height: box.top + box.height - ty } : null);
      start = end;
    }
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
    rec.bw = rec.width;
    rec.bh = rec.height;
    // The topic is painted at its new size in this frame: its group's box follows now.
    refitGroup(rec.el.parentNode);
    geometryChanged = true;
    laidOut = null;
    onlySelectionSince = false;
  }

  // The attributes every connector path has; a first drawing of a large map makes
  // thousands of paths, and one clone costs less than setting them one by one.
  const pathTemplate = document.createElementNS(SVG_NS, "path");
  pathTemplate.setAttribute("fill", "none");
  pathTemplate.setAttribute("stroke-linecap", "round");
  pathTemplate.setAttribute("stroke-linejoin", "round");
  pathTemplate.setAttribute("opacity", "1");

  // Brings the connector layer to `plan`: paths kept by topic, in drawing order.
  function drawPlan(plan, stroke, widthOf) {
    const svg = dom.connections;
    const seen = new Set();
    for (const item of plan) {
      const width = widthOf(item);
      let rec = paths.get(item.forId);
      if (!rec) {
        const el = pathTemplate.cloneNode(false);
        rec = { el, d: null, stroke: null, width: null, kind: null, nums: [] };
        paths.set(item.forId, rec);
      }
      if (rec.d !== item.d) rec.el.setAttribute("d", (rec.d = item.d));
      if (rec.stroke !== stroke) rec.el.setAttribute("stroke", (rec.stroke = stroke));
      if (rec.width !== width) rec.el.setAttribute("stroke-width", (rec.width = width));
      rec.kind = item.kind;
      rec.nums = item.nums;
      seen.add(item.forId);
    }
    for (const [forId, rec] of paths) {
      if (!seen.has(forId)) {
        rec.el.remove();
        paths.delete(forId);
      }
    }
    // Paths in drawing order, as a full rebuild would append them.
    let cursor = svg.firstChild;
    for (const item of plan) {
      const el = paths.get(item.forId).el;
      if (el === cursor) cursor = cursor.nextSibling;
      else svg.insertBefore(el, cursor);
    }
  }

  // The connector svg's own box holds everything it draws. WebKitGTK repaints the whole
  // visual overflow of an svg whose content overflows its box on every change of any
  // path in it (one highlight cost a repaint of the view: +40 ms at 10,000 topics,
  // bench/connector-paint.bench.js); with nothing outside the box it repaints the path.
  // The viewBox keeps world coordinates, so every pixel stays where it was.
  let connectorBoxKey = "";
  function fitConnectorBox(svg, braces) {
    const bounds = [];
    for (const brace of braces) if (brace.bounds) bounds.push(brace.bounds);
    const box = planned ? connectorBox((planned.extent ??= planExtent(planned.plan)), bounds, planned.margin) : null;
    const key = box ? `${box.x} ${box.y} ${box.width} ${box.height}` : "";
    if (key === connectorBoxKey) return;
    connectorBoxKey = key;
    if (!box) {
      for (const name of ["viewBox", "width", "height", "style"]) svg.removeAttribute(name);
      return;
    }
    svg.setAttribute("viewBox", key);
    svg.setAttribute("width", String(box.width));
    svg.setAttribute("height", String(box.height));
    svg.style.left = `${box.x}px`;
    svg.style.top = `${box.y}px`;
  }

  function renderConnections() {
    if (!pass) return;
    const clock = hooks.timings ? phaseClock() : null;
    const map = state.data;
    const { index, metrics } = pass;
    const selectedIds = asSet(state.selectedIds);
    const svg = dom.connections;
    const stroke = connectionColor(map);
    const lineKey = `${map.layout}|${map.lineStyle}|${map.lineWidth}|${stroke}`;
    const widthOf = (item) => String(connectionStrokeWidth(map, index.node(item.forId), item.highlighted));
    for (const brace of [...svg.querySelectorAll(":scope > .summary-brace")]) brace.remove();
    const reused = !geometryChanged && planned !== null && planned.lineKey === lineKey;
    if (reused) {
      // The same paths as last time: only those of topics that gained or lost the
      // selection can change, in their width.
      const changed = new Set();
      const collect = (id) => {
        const items = planned.byMember.get(id);
        if (Array.isArray(items)) for (const item of items) changed.add(item);
        else if (items) changed.add(items);
      };
      for (const id of planned.selected) if (!selectedIds.has(id)) collect(id);
      for (const id of selectedIds) if (!planned.selected.has(id)) collect(id);
      for (const item of changed) {
        item.highlighted = item.members.some((id) => selectedIds.has(id));
        const rec = paths.get(item.forId);
        const width = widthOf(item);
        if (rec.width !== width) rec.el.setAttribute("stroke-width", (rec.width = width));
      }
      planned.selected = new Set(selectedIds);
    } else {
      const plan = planConnections({
        index,
        positions: state.positions,
        size: drawnSize,
        sizeOf: (entry) => entry.rec || null,
        selectedIds,
        fallbackHeight: metrics.defaultNodeHeight,
        lineStyle: map.lineStyle,
        previous: paths,
      });
      clock?.lap("plan");
      drawPlan(plan, stroke, widthOf);
      clock?.lap("paths");
      // Each topic belongs to at most two paths: its own and the one to its children.
      const byMember = new Map();
      for (const item of plan) {
        for (const id of item.members) {
          const before = byMember.get(id);
          byMember.set(id, before === undefined ? item : Array.isArray(before) ? [...before, item] : [before, item]);
        }
      }
      // Half the widest stroke a path may get (highlighted), and room for its edge pixels.
      let widest = 1.5;
      for (const item of plan) widest = Math.max(widest, Number(connectionStrokeWidth(map, index.node(item.forId), true)) || 0);
      planned = { byMember, selected: new Set(selectedIds), lineKey, plan, margin: widest / 2 + 2 };
      geometryChanged = false;
    }
    if (clock) {
      // On a rebuilt plan, its parts (plan, paths, members) are timed as well.
      clock.lap(reused ? "connectors" : "members");
      const { plan = 0, paths: written = 0, members = 0 } = clock.laps;
      if (!reused) clock.laps.connectors = plan + written + members;
      hooks.timings({ phase: "connectors", reused, ...clock.laps });
    }
    // Summary braces stand above every connector.
    let braces = [];
    side("braces", () => {
      braces = hooks.braces?.() ?? [];
      for (const brace of braces) {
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
    fitConnectorBox(svg, braces);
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
    renderConnections,
    refreshNodeSize,
    nodeRect,
    diagramBounds,
    invalidate,
    invalidateNode,
    nodeElement: (id) => records.get(id)?.el ?? null,
    visibleIds: () => (pass ? pass.index.visible : []),
    measuredLayout,
    currentMetrics: () => (pass ? pass.metrics : null),
    anchorTransform,
  };
}
