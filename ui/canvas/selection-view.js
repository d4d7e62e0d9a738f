// The selection as the page shows it: the marks on drawn topics and summaries, the active
// item of the topic tree, the spoken status line, and the keyboard focus on the hidden topic
// input proxy. Topic elements come from the drawing pass's id table.
import { selectionStatusText } from "../editor/selection-model.js";
import { withSelectedClass } from "../layout/topic-view.js";

// `noteMarks(ids)` is told the topic set the marks were set for (the drawing pass keeps
// them in step); `markedIds()` answers the topic set the drawn marks show now, or null
// when it is not known.
export function createSelectionView({ state, dom, nodeElement, noteMarks = () => {}, markedIds = () => null }) {
  // The status line keeps the page's own start text ("已选择中心主题") until the selection
  // (or the selected topic's label) is no longer what it was at start.
  const shownFor = () => `${state.data.rootId === state.selectedId}|${selectionStatusText(state, state.data)}`;
  let writtenFor = shownFor();

  // The status line and the active item; run after every drawing pass as well, so they
  // follow arrow keys, select all, adding and deleting, which redraw rather than mark.
  function refreshStatus({ force = false } = {}) {
    const layer = dom.nodes;
    const active = state.selectedId !== null ? nodeElement(state.selectedId) : null;
    if (layer) {
      if (active && active.isConnected) layer.setAttribute("aria-activedescendant", active.id);
      else layer.removeAttribute("aria-activedescendant");
    }
    const status = dom.selectionStatus;
    const key = shownFor();
    if (status && (force || key !== writtenFor)) {
      writtenFor = key;
      const text = selectionStatusText(state, state.data);
      if (status.textContent !== text) status.textContent = text;
    }
  }

  function mark(el, selected) {
    if (el.classList.contains("selected") !== selected) {
      if (el.classList.contains("mind-node")) el.className = withSelectedClass(el.className, selected);
      else el.classList.toggle("selected", selected);
    }
    const value = selected ? "true" : "false";
    if (el.getAttribute("aria-selected") !== value) el.setAttribute("aria-selected", value);
  }

  function updateSelectionVisuals() {
    const layer = dom.nodes;
    if (layer) {
      // Only the topics whose mark changes are touched: those marked now and those to be
      // marked (a marquee calls this on every move).
      const before = markedIds();
      if (before) {
        const set = (id, selected) => {
          const el = nodeElement(id);
          if (el && el.isConnected) mark(el, selected);
        };
        for (const id of before) if (!state.selectedIds.has(id)) set(id, false);
        for (const id of state.selectedIds) set(id, true);
      } else {
        for (const el of layer.querySelectorAll(".mind-node")) mark(el, state.selectedIds.has(el.dataset.id));
      }
      noteMarks(state.selectedIds);
      for (const el of layer.querySelectorAll(".mind-summary")) {
        mark(el, state.selectedSummaryIds.has(el.dataset.summaryId));
      }
    }
    refreshStatus({ force: true });
  }

  function focusTopicInputProxy() {
    const proxy = dom.topicInputProxy;
    if (!proxy || state.selectedId === null || state.selectedIds.size !== 1) return false;
    // Already focused: its text is being typed (a composition, or committed text whose edit
    // is about to begin); a focus asked for a frame earlier must not wipe it.
    if (proxy.ownerDocument?.activeElement === proxy) return true;
    proxy.value = "";
    proxy.focus({ preventScroll: true });
    return true;
  }

  // An input method shows its candidates where the focused field's caret is (WebKitGTK, see
  // ../engine.js): as a composition starts on the proxy, its anchor goes under the selected
  // topic's text, kept inside the canvas's box (a topic out of view, or not drawn, gives its
  // nearest edge or its corner). The anchor stays there until the next composition moves it.
  function placeTopicInputProxy() {
    const anchor = dom.topicInputAnchor;
    const area = dom.canvas?.getBoundingClientRect();
    if (!anchor || !area || area.width < 1 || area.height < 1) return;
    const topic = state.selectedIds.size === 1 && state.selectedId !== null ? nodeElement(state.selectedId) : null;
    const box = topic?.isConnected ? (topic.querySelector(".node-text") ?? topic).getBoundingClientRect() : null;
    const within = (value, low, high) => Math.round(Math.min(Math.max(value, low), high));
    // The proxy's caret is 1 px high: its bottom is the text's.
    anchor.style.left = `${within(box ? box.left : area.left, area.left, area.right - 1)}px`;
    anchor.style.top = `${within(box ? box.bottom - 1 : area.top, area.top, area.bottom - 1)}px`;
  }

  return { refreshStatus: () => refreshStatus(), updateSelectionVisuals, focusTopicInputProxy, placeTopicInputProxy };
}
