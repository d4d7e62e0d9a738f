// The connector layer: one path per connector or group of connectors, kept by the topic
// it is drawn for, and the summary braces above them, redrawn one animation frame after
// a drawing pass. The last plan is kept while no topic was built, removed, moved,
// re-parented or resized: a selection change then only restrokes the paths it highlights.

import { planConnections, connectorBox, planExtent } from "../layout/connectors.js";
import { connectionColor, connectionStrokeWidth } from "../model/palettes.js";
import { asSet } from "./selection-pass.js";
import { phaseClock } from "./phase-clock.js";

const SVG_NS = "http://www.w3.org/2000/svg";

/**
 * `svg`: the connector layer. `records`: the drawing pass's topic records (id -> {width,
 * height, ...}). `current()`: the last pass ({index, metrics}), or null before the first.
 * `hooks`: braces() gives the summary braces ({d, color, bounds}); `timings` receives the
 * durations of the phases, for the benchmark. `side(name, run)` runs a part that may fail
 * without stopping the rest.
 */
export function createConnectorLayer({ state, svg, records, current, hooks, side, frame }) {
  const paths = new Map(); // forId -> {el, d, stroke, width, kind, nums}
  let queued = false;
  // The last plan, and whether any topic was built, removed, moved, re-parented or
  // resized since: while none was, the plan holds and only its highlights can change.
  let planned = null; // {plan, byMember: id -> items, selected: Set, lineKey, margin, extent}
  let geometryChanged = true;
  let boxKey = "";

  // The attributes every connector path has; a first drawing of a large map makes
  // thousands of paths, and one clone costs less than setting them one by one.
  const pathTemplate = document.createElementNS(SVG_NS, "path");
  pathTemplate.setAttribute("fill", "none");
  pathTemplate.setAttribute("stroke-linecap", "round");
  pathTemplate.setAttribute("stroke-linejoin", "round");
  pathTemplate.setAttribute("opacity", "1");

  // Size of a drawn topic: the width it is drawn at and the height read from it.
  function drawnSize(id) {
    const rec = records.get(id);
    return rec ? { width: rec.width, height: rec.height } : null;
  }

  // Brings the layer to `plan`: paths kept by topic, in drawing order.
  function drawPlan(plan, stroke, widthOf) {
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

  // The svg's own box holds everything it draws. WebKitGTK repaints the whole visual
  // overflow of an svg whose content overflows its box on every change of any path in it
  // (one highlight cost a repaint of the view: +40 ms at 10,000 topics); with nothing
  // outside the box it repaints the path.
  // The viewBox keeps world coordinates, so every pixel stays where it was.
  function fitBox(drawnBraces) {
    const bounds = [];
    for (const brace of drawnBraces) if (brace.bounds) bounds.push(brace.bounds);
    const box = planned ? connectorBox((planned.extent ??= planExtent(planned.plan)), bounds, planned.margin) : null;
    const key = box ? `${box.x} ${box.y} ${box.width} ${box.height}` : "";
    if (key === boxKey) return;
    boxKey = key;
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

  // Only the paths of topics that gained or lost the selection can change: their width.
  function restroke(selectedIds, widthOf) {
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
  }

  function replan(pass, map, selectedIds, stroke, lineKey, widthOf, clock) {
    const plan = planConnections({
      index: pass.index,
      positions: state.positions,
      size: drawnSize,
      sizeOf: (entry) => entry.rec || null,
      selectedIds,
      fallbackHeight: pass.metrics.defaultNodeHeight,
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
    for (const item of plan) widest = Math.max(widest, Number(connectionStrokeWidth(map, pass.index.node(item.forId), true)) || 0);
    planned = { byMember, selected: new Set(selectedIds), lineKey, plan, margin: widest / 2 + 2 };
    geometryChanged = false;
  }

  /** Rebuilds the layer from `positions` and the sizes of the topic elements now drawn. */
  function render() {
    const pass = current();
    if (!pass) return;
    const clock = hooks.timings ? phaseClock() : null;
    const map = state.data;
    const selectedIds = asSet(state.selectedIds);
    const stroke = connectionColor(map);
    const lineKey = `${map.layout}|${map.lineStyle}|${map.lineWidth}|${stroke}`;
    const widthOf = (item) => String(connectionStrokeWidth(map, pass.index.node(item.forId), item.highlighted));
    for (const brace of [...svg.querySelectorAll(":scope > .summary-brace")]) brace.remove();
    const reused = !geometryChanged && planned !== null && planned.lineKey === lineKey;
    if (reused) restroke(selectedIds, widthOf);
    else replan(pass, map, selectedIds, stroke, lineKey, widthOf, clock);
    if (clock) {
      // On a rebuilt plan, its parts (plan, paths, members) are timed as well.
      clock.lap(reused ? "connectors" : "members");
      const { plan = 0, paths: written = 0, members = 0 } = clock.laps;
      if (!reused) clock.laps.connectors = plan + written + members;
      hooks.timings({ phase: "connectors", reused, ...clock.laps });
    }
    // Summary braces stand above every connector.
    let drawn = [];
    side("braces", () => {
      drawn = hooks.braces?.() ?? [];
      for (const brace of drawn) {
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
    fitBox(drawn);
  }

  /** Asks for `render` in the next animation frame, once however often it is asked. */
  function schedule() {
    if (queued) return;
    queued = true;
    frame(() => {
      queued = false;
      render();
    });
  }

  return {
    render,
    schedule,
    /** Tells that a topic was built, removed, moved, re-parented or resized: the plan is made again. */
    geometryChanged: () => {
      geometryChanged = true;
    },
  };
}
