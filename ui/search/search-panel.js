// The search panel: the field, the summary line, the step buttons and the hit list, and
// opening a hit (switch canvas, expand the path, select, centre). Hits come from
// ./matches.js; the canvas switch from the canvas operations.
import { centeredOnPoint } from "../layout/viewport.js";
import { clearChildren } from "../engine.js";
import { hasOwn } from "../model/read.js";
import { normalizeSearchQuery, revealExpands, revealTopic } from "./matches.js";
import { createSearchIndex } from "./search-index.js";

export const SEARCH_PROMPT = "输入关键字开始搜索";
export const NO_HITS_TEXT = "没有找到匹配内容";
export const hitsSummary = (current, total) => `第 ${current} 个结果，共 ${total} 个结果`;

const SEARCH_IDS = [
  "workspace", "searchPanel", "searchBtn", "closeSearchBtn", "projectSearchInput",
  "projectSearchSummary", "searchPrevBtn", "searchNextBtn", "projectSearchResults", "canvas", "canvasScroller",
];

// The point a hit is centred on: a topic's layout point, a summary's label centre.
function targetPoint(state, kind, id) {
  const point = kind === "summary" ? state.summaryPositions?.get?.(id) : state.positions?.get?.(id);
  if (!point) return null;
  const x = kind === "summary" ? point.labelX : point.x;
  const y = kind === "summary" ? point.labelY : point.y;
  return Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

const mapHas = (map, kind, id) =>
  kind === "summary"
    ? Array.isArray(map.summaries) && map.summaries.some((summary) => summary && summary.id === id)
    : hasOwn(map.nodes, id);

/**
 * `actions`: switchCanvas(id), render(), selectNode(id), selectSummary(id),
 * updateTransform(), renderConnections(), closeOutline() (when it is open), restFocus(from)
 * (the focus home when it lies in `from`, on the page or the canvas), `frame(callback)` the
 * next animation frame.
 */
export function setupProjectSearch({ state, doc = document, actions, frame = (callback) => requestAnimationFrame(callback) }) {
  const dom = Object.fromEntries(SEARCH_IDS.map((id) => [id, doc.getElementById(id)]));
  let rows = []; // the listed hits, in list order

  // A map's version for the index. Every edit of the active map bumps the document revision
  // and draws it, and only the active map is edited, so a map's version is the revision now
  // while it is active and the revision of its latest drawing once it is not.
  const drawnAt = new WeakMap(); // map -> document revision when it was last drawn
  const versionOf = (map) => (map === state.data ? state.documentRevision : drawnAt.get(map) ?? -1);
  const index = createSearchIndex({ versionOf });
  // While the panel is open, an edited active map is indexed again shortly after its
  // drawing, so the next keystroke does not wait for it.
  let reindexTimer = null;
  function noteMapDrawn() {
    const map = state.data;
    if (!map || typeof map !== "object") return;
    const changed = drawnAt.get(map) !== state.documentRevision;
    drawnAt.set(map, state.documentRevision);
    if (!changed || !isSearchOpen()) return;
    clearTimeout(reindexTimer);
    reindexTimer = setTimeout(() => {
      if (isSearchOpen()) index.prepare(state.data);
    }, 150);
  }

  const isSearchOpen = () => Boolean(dom.searchPanel && !dom.searchPanel.hidden);
  const hitsFor = (text) => index.projectSearchMatches(state.canvases, text);

  function setStepButtons(enabled) {
    dom.searchPrevBtn.disabled = !enabled;
    dom.searchNextBtn.disabled = !enabled;
  }

  function resultRow(hit, index, current) {
    const row = doc.createElement("button");
    row.type = "button";
    row.className = current ? "project-search-result active" : "project-search-result";
    row.id = `project-search-result-${index}`;
    row.setAttribute("role", "option");
    row.setAttribute("aria-selected", current ? "true" : "false");
    const label = doc.createElement("strong");
    label.textContent = hit.label;
    const canvasName = doc.createElement("span");
    canvasName.textContent = hit.canvasName;
    const detail = doc.createElement("small");
    detail.textContent = hit.detail;
    row.append(label, canvasName, detail);
    return row;
  }

  function renderProjectSearch() {
    const text = dom.projectSearchInput.value;
    const query = normalizeSearchQuery(text);
    if (query !== state.projectSearchQuery) {
      state.projectSearchQuery = query;
      state.projectSearchIndex = -1;
    }
    const hits = hitsFor(text);
    const list = dom.projectSearchResults;
    clearChildren(list);
    rows = [];
    list.removeAttribute("aria-activedescendant");
    if (!query) {
      state.projectSearchIndex = -1;
      dom.projectSearchSummary.textContent = SEARCH_PROMPT;
      setStepButtons(false);
      return;
    }
    if (hits.length && state.projectSearchIndex < 0) state.projectSearchIndex = 0;
    if (state.projectSearchIndex >= hits.length) state.projectSearchIndex = hits.length - 1;
    dom.projectSearchSummary.textContent = hits.length
      ? hitsSummary(Math.max(1, state.projectSearchIndex + 1), hits.length)
      : hitsSummary(0, 0);
    setStepButtons(hits.length >= 2);
    if (!hits.length) {
      const empty = doc.createElement("p");
      empty.className = "project-search-empty";
      empty.textContent = NO_HITS_TEXT;
      list.append(empty);
      return;
    }
    const fragment = doc.createDocumentFragment();
    hits.forEach((hit, index) => fragment.append(resultRow(hit, index, index === state.projectSearchIndex)));
    list.append(fragment);
    rows = hits;
    list.setAttribute("aria-activedescendant", `project-search-result-${state.projectSearchIndex}`);
  }

  function centerSearchTarget(kind, id) {
    const point = targetPoint(state, kind, id);
    const scroller = dom.canvasScroller;
    if (!point || !scroller) return false;
    const next = centeredOnPoint(scroller.clientWidth, scroller.clientHeight, point, state.transform.scale);
    state.transform.x = next.x;
    state.transform.y = next.y;
    actions.updateTransform();
    return true;
  }

  // A hit is opened only while its canvas and its topic or summary still exist: topic ids
  // repeat across canvases, so a stale hit looked up in another canvas would select a
  // stranger. Answers whether it opened.
  function openProjectSearchResult(hit) {
    if (!hit || typeof hit !== "object") return false;
    const canvas = state.canvases.find((entry) => entry.id === hit.canvasId);
    if (!canvas || !canvas.map || !mapHas(canvas.map, hit.kind, hit.id)) return false;
    if (canvas.id !== state.activeCanvasId) actions.switchCanvas(canvas.id);
    if (state.activeCanvasId !== canvas.id) return false;
    const map = state.data;
    let revealed = [hit.id];
    if (hit.kind === "summary") {
      const summary = map.summaries.find((entry) => entry && entry.id === hit.id);
      revealed = Array.isArray(summary?.nodeIds) ? summary.nodeIds : [];
    }
    // A hit already in sight changes nothing the canvas shows: the drawing stands as it is
    // (a full pass would draw the same), and the selection's own redraw follows.
    const expands = revealed.some((id) => revealExpands(map, id));
    for (const id of revealed) revealTopic(map, id);
    if (expands) actions.render();
    if (isSearchOpen()) renderProjectSearch();
    const mapThen = state.data;
    frame(() => {
      // Another canvas or document by now: the hit belongs to a map no longer shown.
      if (state.data !== mapThen || !mapHas(state.data, hit.kind, hit.id)) return;
      if (hit.kind === "summary") actions.selectSummary(hit.id);
      else actions.selectNode(hit.id);
      frame(() => {
        if (state.data === mapThen) centerSearchTarget(hit.kind, hit.id);
      });
    });
    return true;
  }

  function moveProjectSearchResult(direction) {
    const hits = hitsFor(dom.projectSearchInput.value);
    if (!hits.length) return false;
    state.projectSearchIndex = (((state.projectSearchIndex + direction) % hits.length) + hits.length) % hits.length;
    renderProjectSearch();
    return openProjectSearchResult(hits[state.projectSearchIndex]);
  }

  function afterWidthChange() {
    frame(() => {
      actions.renderConnections();
      actions.updateTransform();
    });
  }

  function setSearchOpen(open) {
    dom.searchPanel.hidden = !open;
    dom.workspace?.classList.toggle("search-open", Boolean(open));
    dom.searchBtn?.classList.toggle("active", Boolean(open));
    dom.searchBtn?.setAttribute("aria-expanded", open ? "true" : "false");
    afterWidthChange();
    // Closed with the focus inside (its field, its ×): the focus comes home, not to the page.
    if (!open) actions.restFocus?.(dom.searchPanel);
  }

  // The first keystroke after opening a large document would index every canvas at once;
  // the canvases are indexed one per task after the panel opens.
  function primeLater(position = 0) {
    if (position >= state.canvases.length || !isSearchOpen()) return;
    setTimeout(() => {
      index.prepare(state.canvases[position]?.map);
      primeLater(position + 1);
    }, 0);
  }

  function openProjectSearch() {
    state.projectSearchIndex = -1;
    state.projectSearchQuery = "";
    actions.closeOutline?.();
    setSearchOpen(true);
    dom.projectSearchInput.focus({ preventScroll: true });
    dom.projectSearchInput.select();
    renderProjectSearch();
    primeLater();
  }

  function bind() {
    dom.projectSearchInput?.addEventListener("input", () => renderProjectSearch());
    dom.searchPrevBtn?.addEventListener("click", () => moveProjectSearchResult(-1));
    dom.searchNextBtn?.addEventListener("click", () => moveProjectSearchResult(1));
    dom.projectSearchResults?.addEventListener("click", (event) => {
      const row = event.target.closest?.(".project-search-result");
      if (!row || !dom.projectSearchResults.contains(row)) return;
      const index = Number(row.id.slice("project-search-result-".length));
      const hit = rows[index];
      if (!hit) return;
      state.projectSearchIndex = index;
      openProjectSearchResult(hit);
    });
  }

  return {
    bind,
    noteMapDrawn,
    isSearchOpen,
    renderProjectSearch,
    openProjectSearchResult,
    centerSearchTarget,
    moveProjectSearchResult,
    setSearchOpen,
    openProjectSearch,
  };
}
