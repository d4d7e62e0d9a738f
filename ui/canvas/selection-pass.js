// A selection change drawn without a drawing pass. On the canvas a selection shows only in
// the topics that gain or lose it (their classes, aria-selected and width handle), in the
// primary topic's collapse toggles, in the summaries' marks and in the connector
// highlights; none of them changes a size or a place. So when nothing else changed since
// the last pass, bringing those few elements to what building them afresh gives draws
// exactly what a full pass would, without walking every topic.

import { topicView, updateTopicInputs } from "../layout/topic-view.js";
import { createNodeElement } from "./topic-element.js";

// The parts of a topic element that follow the selection and come last among its children.
const trailing = (child) => child.classList.contains("collapse-dot") || child.classList.contains("node-resize-handle");

/**
 * Brings a kept topic element whose selection alone changed to what building it afresh
 * from `view` gives, without replacing it: its size stays known and the page lays out
 * nothing new for it. `rec` is the drawing pass's record of the topic.
 */
export function markSelection(rec, view) {
  const built = createNodeElement(view);
  const el = rec.el;
  el.className = built.className;
  el.setAttribute("aria-selected", built.getAttribute("aria-selected"));
  for (const child of [...el.children]) if (trailing(child)) child.remove();
  for (const child of [...built.children]) if (trailing(child)) el.append(child);
  rec.className = el.className;
}

/** `value` as a Set: itself when it is one, else a new Set of its members. */
export const asSet = (value) => (value instanceof Set ? value : new Set(value || []));

/** The selection as drawn: a copy, since the editor's sets may change in place. */
export const selectionOf = (state) => ({ selectedId: state.selectedId ?? null, selectedIds: new Set(state.selectedIds || []) });

/** The topics whose look may differ between two selections: members that came or went, and both primaries. */
export function selectionDelta(before, after) {
  const ids = new Set();
  for (const id of before.selectedIds) if (!after.selectedIds.has(id)) ids.add(id);
  for (const id of after.selectedIds) if (!before.selectedIds.has(id)) ids.add(id);
  if (before.selectedId !== after.selectedId) {
    if (before.selectedId !== null) ids.add(before.selectedId);
    if (after.selectedId !== null) ids.add(after.selectedId);
  }
  return ids;
}

/**
 * Restyles the drawn topics of `records` whose selected look changed from `before` to
 * `after`, keeping their recorded inputs in step so that the next pass keeps them.
 * `pass` is the last drawing pass: {index, metrics, mapKey}. `marked`: the topic set the
 * selection marks were last set for since that pass (a press, a marquee), or null; a topic
 * marked for it may show other marks than the pass drew. Answers how many changed.
 */
export function restyleSelection(records, pass, before, after, marked = null) {
  const ids = selectionDelta(before, after);
  if (marked) {
    for (const id of marked) if (!after.selectedIds.has(id)) ids.add(id);
    for (const id of after.selectedIds) if (!marked.has(id)) ids.add(id);
  }
  let restyled = 0;
  for (const id of ids) {
    const rec = records.get(id);
    const entry = rec ? pass.index.info.get(id) : undefined;
    if (!entry || !entry.visible) continue;
    if (!updateTopicInputs(rec.inputs, pass.index, entry, after, pass.mapKey) && rec.el.className === rec.className) continue;
    markSelection(rec, topicView(pass.index, pass.metrics, id, entry.side, after));
    restyled += 1;
  }
  return restyled;
}
