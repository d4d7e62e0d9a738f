// Wires summaries, topic drag and drop and the topic width handle onto the drawn canvas.
// `canvas`: the drawing pass and viewport (setupCanvas); `pressSelect(event, id)`: the
// press selection of a topic; `selection`: selectSummary(id, additive) and
// updateSelectionVisuals().
import { commit, render, renderSelection, showToast, state } from "../editor/state.js";
import {
  addSummary,
  addSummaryRelative,
  deleteSelectedSummaries,
  deleteSummary,
  finishSummaryDrag,
  finishSummaryResize,
  moveSummaryByKey,
  resizeSummaryByKey,
  summaryHooks,
} from "../editor/summary-commands.js";
import { createSummaryLayer } from "./summaries.js";
import { createTopicDrag } from "./topic-drag.js";
import { createTopicResize } from "./topic-resize.js";

export function setupArranging({ canvas, pressSelect, selection }) {
  const el = (id) => document.getElementById(id);
  const dom = { canvas: el("canvas"), nodes: el("nodes"), dropIndicator: el("dropIndicator") };
  const summaries = createSummaryLayer({
    state,
    dom,
    canvas,
    measure: canvas.measurer.measure,
    actions: {
      selectSummary: (id, additive) => selection.selectSummary(id, additive),
      updateSelectionVisuals: () => selection.updateSelectionVisuals(),
      commit,
      render,
      addSummaryRelative,
      deleteSelectedSummaries,
      deleteSummary,
      moveSummaryByKey,
      finishSummaryDrag,
      finishSummaryResize,
      resizeSummaryByKey,
    },
  });
  summaryHooks.startSummaryEdit = summaries.startSummaryEdit;
  const drag = createTopicDrag({ state, dom, canvas, actions: { commit, showToast, pressSelect, renderSelection } });
  const resize = createTopicResize({ state, canvas, actions: { commit, render } });
  el("addSummaryBtn")?.addEventListener("click", () => addSummary());
  return {
    renderSummaries: summaries.renderSummaries,
    markSummaries: summaries.markSummaries,
    braces: summaries.braces,
    startSummaryEdit: summaries.startSummaryEdit,
    finishSummaryEdit: () => summaries.finishSummaryEdit({ save: true }),
    addSummary,
    addSummaryRelative,
    deleteSelectedSummaries,
    startNodeDrag: drag.startNodeDrag,
    clearDropHint: drag.clearDropHint,
    startNodeResize: resize.startNodeResize,
    nodeResizeKey: resize.nodeResizeKey,
  };
}
