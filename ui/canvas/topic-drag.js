// Dragging topics with the mouse: the drag starts past 6 px, the hint shows where the
// topics would go, and the release moves them in one commit. A pointer move touches only
// the moving elements' class, the hint and the indicator; the drawing pass runs once, at
// the drop.
import { nodeDepth, nodeOf, isFreeTopic } from "../model/tree.js";
import {
  buildMoveRoots,
  DRAG_START_DISTANCE,
  dropHintText,
  dropMode,
  FREE_DROP_DISTANCE,
  freedMessage,
  insideMoving,
  moveFreeTopics,
  movedMessage,
  moveTopicsToFree,
  moveTopicsToIntent,
  planIntentMove,
  topicSideForX,
} from "../editor/topic-moves.js";
import { followPointer } from "./pointer-follow.js";
import { clickSuppressed, suppressClicksAfter } from "../editor/gesture-windows.js";
import { eventTime } from "../engine.js";

const NOT_DRAGGABLE = "button, input, textarea, .node-text, .node-image-wrap";

/**
 * `dom`: canvas, nodes, dropIndicator. `canvas`: the drawing pass (nodeElement, nodeRect).
 * `actions`: commit(change), showToast(text), pressSelect(event, id) (answers whether the
 * press changed the selection), renderSelection().
 */
export function createTopicDrag({ state, dom, canvas, actions, win = window, doc = document }) {
  const indicator = dom.dropIndicator;
  const hint = indicator ? indicator.querySelector("span") : null;

  function clearDropHint() {
    state.dropIntent = null;
    if (indicator) {
      indicator.hidden = true;
      indicator.className = "drop-indicator";
      indicator.removeAttribute("data-axis");
    }
    for (const el of dom.nodes.querySelectorAll(".mind-node.drop-target")) el.classList.remove("drop-target");
  }

  function findDropIntent(x, y, movingIds) {
    const hit = doc.elementFromPoint(x, y);
    const targetEl = hit && hit.closest ? hit.closest(".mind-node") : null;
    if (!targetEl || !dom.nodes.contains(targetEl)) return null;
    const map = state.data;
    const targetId = targetEl.dataset.id;
    if (!nodeOf(map, targetId) || insideMoving(map, targetId, movingIds)) return null;
    const rect = targetEl.getBoundingClientRect();
    const intent = { mode: dropMode(map, targetId, { x, y }, rect), targetId, targetEl, rect };
    if (targetId === map.rootId && map.layout === "balanced") intent.side = topicSideForX(x, rect.left + rect.width / 2);
    return intent;
  }

  function place(left, top, width, height) {
    const box = dom.canvas.getBoundingClientRect();
    const style = indicator.style;
    style.left = `${left - box.left - dom.canvas.clientLeft}px`;
    style.top = `${top - box.top - dom.canvas.clientTop}px`;
    style.width = `${width}px`;
    style.height = `${height}px`;
    style.setProperty("--indicator-length", `${height}px`);
  }

  function showDropHint(intent, count = 1) {
    clearDropHint();
    if (!intent || !indicator) return;
    state.dropIntent = intent;
    const map = state.data;
    const target = nodeOf(map, intent.targetId);
    if (hint) hint.textContent = dropHintText(intent, count, target ? target.label : "", nodeDepth(map, intent.targetId));
    const r = intent.rect;
    if (intent.mode === "child") {
      intent.targetEl.classList.add("drop-target");
      indicator.className = "drop-indicator as-child";
      place(r.left - 5, r.top - 5, r.width + 10, r.height + 10);
    } else {
      indicator.className = `drop-indicator insert-${intent.mode}`;
      if (map.layout === "org") {
        indicator.setAttribute("data-axis", "vertical");
        place((intent.mode === "before" ? r.left : r.right) - 1.5, r.top - 8, 3, r.height + 16);
      } else {
        place(r.left - 8, (intent.mode === "before" ? r.top : r.bottom) - 1.5, r.width + 16, 3);
      }
    }
    indicator.hidden = false;
  }

  // Answers whether a commit (and with it a drawing pass) ran.
  function commitDrop(drag, event) {
    const map = state.data;
    const scale = state.transform.scale || 1;
    const dx = (event.clientX - drag.startX) / scale;
    const dy = (event.clientY - drag.startY) / scale;
    const intent = state.dropIntent;
    clearDropHint();
    if (intent) {
      const plan = planIntentMove(map, drag.ids, intent);
      if (!plan) return false;
      if (plan.refusal) {
        actions.showToast(plan.refusal);
        return false;
      }
      actions.commit((m, selection) => moveTopicsToIntent(m, selection, plan, intent, drag.id, drag.selection));
      actions.showToast(movedMessage(intent.mode, plan.moving.length));
      return true;
    }
    if (isFreeTopic(nodeOf(map, drag.id))) {
      actions.commit((m) => moveFreeTopics(m, drag.ids, dx, dy));
      return true;
    }
    if (Math.abs(dx) > FREE_DROP_DISTANCE || Math.abs(dy) > FREE_DROP_DISTANCE) {
      let count = 0;
      actions.commit((m, selection) => {
        count = moveTopicsToFree(m, selection, drag.ids, dx, dy, drag.id, drag.selection, (id) => canvas.nodeRect(id), (id) => state.positions.get(id));
      });
      if (count > 0) actions.showToast(freedMessage(count));
      return true;
    }
    return false;
  }

  // Whether the topic's own click handler gets this release: a release on the pressed topic
  // clicks it; a release elsewhere (the view moved under a held pointer, or the pointer slid
  // off), a cancel or an abandoned gesture clicks no topic.
  function clickFollows(end, how, id) {
    if (how !== "release" || !end) return false;
    const el = canvas.nodeElement(id);
    return Boolean(el && end.target && el.contains(end.target)) && !clickSuppressed(state, eventTime(end));
  }

  function startNodeDrag(event, id) {
    if (event.button !== 0 || event.target.closest?.(NOT_DRAGGABLE)) return;
    if (state.nodeDrag) state.nodeDrag.abandon();
    const map = state.data;
    const selection = state.selectedIds.has(id) ? new Set(state.selectedIds) : new Set([id]);
    const ids = buildMoveRoots(map.nodes, selection, id, map.rootId);
    if (ids.length === 0) return;
    const pressSelected = actions.pressSelect?.(event, id) === true;
    const elements = ids.map((moving) => canvas.nodeElement(moving)).filter(Boolean);
    const drag = { id, ids, selection, startX: event.clientX, startY: event.clientY, started: false };
    const unmark = () => {
      for (const el of elements) el.classList.remove("dragging");
    };
    drag.abandon = followPointer({
      win,
      doc,
      onMove(move) {
        if (Math.hypot(move.clientX - drag.startX, move.clientY - drag.startY) <= DRAG_START_DISTANCE) return;
        if (!drag.started) {
          drag.started = true;
          // A press that became a drag is no half of a double press.
          state.lastNodePointerDown = { id: "", time: 0 };
          for (const el of elements) el.classList.add("dragging");
        }
        move.preventDefault();
        showDropHint(findDropIntent(move.clientX, move.clientY, ids), ids.length);
      },
      onEnd(end, how) {
        if (state.nodeDrag === drag) state.nodeDrag = null;
        unmark();
        let drawn = false;
        if (drag.started && how === "release") {
          suppressClicksAfter(state, eventTime(end));
          drawn = commitDrop(drag, end);
        }
        clearDropHint();
        // The press marked its selection without a redraw, for the click to draw it; with no
        // drop drawn and no click to come, it is drawn now.
        if (pressSelected && !drawn && (drag.started || !clickFollows(end, how, id))) actions.renderSelection?.();
      },
    });
    state.nodeDrag = drag;
  }

  // The web view's own drag and drop never starts on the canvas: only this drag moves topics.
  dom.canvas.addEventListener("dragstart", (event) => event.preventDefault());

  return { startNodeDrag, findDropIntent, showDropHint, clearDropHint };
}
