// The selection rules without the page: topic and summary selections that exclude each other,
// ordered sets whose last added member takes over as primary, and the spoken status line.
// Each function works on an object with the four selection fields (the editor state).
import { hasOwn } from "../model/read.js";

const lastOf = (set) => {
  let last = null;
  for (const id of set) last = id;
  return last;
};

/** Selects topic `id` (toggles it when additive); false when the map has no such topic. */
export function selectTopicIn(selection, map, id, additive = false) {
  if (typeof id !== "string" || !hasOwn(map.nodes, id)) return false;
  selection.selectedSummaryId = null;
  selection.selectedSummaryIds = new Set();
  if (additive) {
    const ids = new Set(selection.selectedIds);
    // The last selected topic cannot be toggled off.
    if (ids.has(id) && ids.size > 1) ids.delete(id);
    else ids.add(id);
    selection.selectedIds = ids;
    selection.selectedId = ids.has(id) ? id : lastOf(ids);
  } else {
    selection.selectedId = id;
    selection.selectedIds = new Set([id]);
  }
  return true;
}

/** Selects summary `id` (toggles it when additive); false when the map has no such summary. */
export function selectSummaryIn(selection, map, id, additive = false) {
  const summaries = Array.isArray(map.summaries) ? map.summaries : [];
  if (!summaries.some((summary) => summary.id === id)) return false;
  if (additive) {
    const ids = new Set(selection.selectedSummaryIds);
    if (ids.has(id)) ids.delete(id);
    else ids.add(id);
    selection.selectedSummaryIds = ids;
    selection.selectedSummaryId = ids.has(id) ? id : lastOf(ids);
  } else {
    selection.selectedSummaryId = id;
    selection.selectedSummaryIds = new Set([id]);
  }
  selection.selectedId = null;
  selection.selectedIds = new Set();
  return true;
}

export function clearSelectionIn(selection) {
  selection.selectedId = null;
  selection.selectedIds = new Set();
  selection.selectedSummaryId = null;
  selection.selectedSummaryIds = new Set();
}

/**
 * A marquee's outcome: summaries win over topics; the primary is the last member in
 * insertion order. `topics` and `summaries` are the new sets (base plus touched).
 */
export function applyMarqueeSets(selection, topics, summaries) {
  if (summaries.size > 0) {
    selection.selectedSummaryIds = new Set(summaries);
    selection.selectedSummaryId = lastOf(summaries);
    selection.selectedId = null;
    selection.selectedIds = new Set();
  } else {
    selection.selectedIds = new Set(topics);
    selection.selectedId = lastOf(topics);
    selection.selectedSummaryId = null;
    selection.selectedSummaryIds = new Set();
  }
}

/** The selected topic records that still exist, in selection order. */
export function selectedNodesOf(selection, map) {
  const nodes = [];
  for (const id of selection.selectedIds) if (hasOwn(map.nodes, id)) nodes.push(map.nodes[id]);
  return nodes;
}

/** The text of the status line read by assistive technology. */
export function selectionStatusText(selection, map) {
  if (selection.selectedSummaryIds.size > 0) return `已选择 ${selection.selectedSummaryIds.size} 个概要`;
  if (selection.selectedIds.size > 1) return `已选择 ${selection.selectedIds.size} 个主题`;
  const id = selection.selectedId;
  if (typeof id === "string" && hasOwn(map.nodes, id)) {
    const label = map.nodes[id].label;
    return `已选择主题：${typeof label === "string" && label !== "" ? label : "未命名主题"}`;
  }
  return "未选择主题";
}

/** True when exactly one existing topic is selected and it is primary. */
export function singleTopicSelected(selection, map) {
  const id = selection.selectedId;
  return typeof id === "string" && hasOwn(map.nodes, id) && selection.selectedIds.size === 1;
}
