// The node buttons of the top bar: adding, collapsing, deleting, undo and redo, and their
// enabled state after every redraw.
import { hasOwn } from "../model/read.js";

/** Which buttons are enabled for a selection and the undo stacks. */
export function nodeActionStates(state) {
  const map = state.data;
  const topicPrimary = typeof state.selectedId === "string" && hasOwn(map.nodes, state.selectedId);
  const summaryPrimary = state.selectedSummaryId !== null && state.selectedSummaryIds.size > 0;
  const deletable = state.selectedSummaryIds.size > 0 || [...state.selectedIds].some((id) => id !== map.rootId && hasOwn(map.nodes, id));
  return {
    add: topicPrimary || summaryPrimary,
    summary: topicPrimary && !state.selectedIds.has(map.rootId),
    delete: deletable,
    undo: state.history.length > 0,
    redo: state.future.length > 0,
    siblingLabel: state.selectedId === map.rootId ? "分支主题" : "同级主题",
  };
}

export function installNodeActions({ el, actions }) {
  const on = (id, handler) => el(id)?.addEventListener("click", handler);
  on("addChildBtn", () => actions.addNode(false));
  on("addSiblingBtn", () => actions.addNode(true));
  on("collapseBtn", () => actions.togglePrimaryCollapsed({ requirePrimary: true }));
  on("deleteBtn", () => actions.deleteNode());
  on("undoBtn", () => actions.undo());
  on("redoBtn", () => actions.redo());
}

export function updateNodeActions(el, state) {
  const states = nodeActionStates(state);
  const set = (id, enabled) => {
    const button = el(id);
    if (button) button.disabled = !enabled;
  };
  set("addChildBtn", states.add);
  set("addSiblingBtn", states.add);
  set("addSummaryBtn", states.summary);
  set("deleteBtn", states.delete);
  set("undoBtn", states.undo);
  set("redoBtn", states.redo);
  const label = el("addSiblingLabel");
  if (label && label.textContent !== states.siblingLabel) label.textContent = states.siblingLabel;
}
