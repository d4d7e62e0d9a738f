// Wires selection, the topic commands, the inline editor, the key handler, the canvas
// gestures, the topic menu and the node buttons onto the drawn canvas. `canvas` is the
// drawing pass and viewport (nodeElement, currentMetrics, refreshNodeSize,
// renderConnections, ensureNodeVisible, updateTransform, setZoom).
import { commit, configureEditor, queueSave, redo, render, renderSelection, showToast, state, undo } from "../editor/state.js";
import {
  addNode,
  applyCollapseAction,
  commandHooks,
  createFreeTopicAtWorld,
  deleteNode,
  navigateNodes,
  selectAllTopics,
  selectedNodes,
  selectNode,
  selectSummary,
  togglePrimaryCollapsed,
} from "../editor/commands.js";
import { nodeOf } from "../model/tree.js";
import { createSelectionView } from "./selection-view.js";
import { createInlineEditor } from "./inline-editor.js";
import { installShortcuts } from "./shortcuts.js";
import { installCanvasGestures } from "./gestures.js";
import { installTopicMenu } from "./topic-menu.js";
import { installNodeActions, updateNodeActions } from "./node-actions.js";
import { nextFrame } from "../engine.js";

const el = (id) => document.getElementById(id);

/**
 * `hooks`: operations of other parts, each optional: saveProject(saveAs), openProjectSearch(),
 * setSearchOpen(open), isSearchOpen(), copyTopicText(text), updatePanel(),
 * addSummaryRelative(asSibling), deleteSelectedSummaries(id), startSummaryEdit(id),
 * endSummaryEdit() (ends an open summary label edit, saving it), clearDropHint(),
 * outlineShown() and editOutlineRow(id, options) (the outline's row editor, see
 * ./inline-editor.js).
 */
export function setupEditing({ canvas, hooks = {} }) {
  const dom = {
    canvas: el("canvas"),
    canvasScroller: el("canvasScroller"),
    nodes: el("nodes"),
    selectionStatus: el("selectionStatus"),
    selectionMarquee: el("selectionMarquee"),
    topicInputProxy: el("topicInputProxy"),
    topicInputAnchor: el("topicInputAnchor"),
  };
  const view = createSelectionView({ state, dom, nodeElement: (id) => canvas.nodeElement(id), noteMarks: (ids) => canvas.noteMarks?.(ids), markedIds: () => canvas.markedIds?.() ?? null });
  // A focus asked for earlier (a frame after a click, at the end of start-up) never takes
  // the keys from an open text editor: its blur would end the edit, and the keys meant for
  // it would act on the topic instead.
  const focusTopicInputProxy = () => !editor.isEditing() && view.focusTopicInputProxy();
  // The focus comes home to the proxy once nothing holds it: when it lies on the body or on
  // the canvas, or inside one of `from` (what is closing). Called where that happens, in the
  // same task, so a key pressed right after finds the proxy whatever the frames do. Answers
  // whether the proxy holds the focus.
  function restFocus(...from) {
    const active = document.activeElement;
    const free = !active || active === document.body || active === dom.canvas || from.some((element) => element?.contains(active));
    return free && focusTopicInputProxy();
  }
  // A selection drawn or marked while the canvas itself holds the focus (a marquee, a click
  // with Ctrl, a key on the focused canvas) hands it to the proxy.
  const restFromCanvas = () => {
    if (document.activeElement === dom.canvas) focusTopicInputProxy();
  };
  const updateSelectionVisuals = () => {
    view.updateSelectionVisuals();
    restFromCanvas();
  };
  const editor = createInlineEditor({
    state,
    canvas,
    frame: nextFrame,
    rows: {
      shown: () => Boolean(hooks.outlineShown?.()),
      edit: (id, options) => hooks.editOutlineRow?.(id, options) ?? null,
    },
    actions: {
      selectNode: (id) => selectNode(id),
      commit,
      render,
      focusTopicInputProxy,
      addNode,
      copyTopicText: hooks.copyTopicText,
      showToast,
      pageKey: (record) => shortcuts.replayKey(record),
      pageText: (text) => typeOnTopic(text),
      proxyComposing: () => Boolean(state.topicProxyComposing),
      takeProxyText: () => shortcuts.topicProxy.take(),
    },
  });
  const endOpenEdits = () => editor.finish({ save: true }) || Boolean(hooks.endSummaryEdit?.());
  configureEditor({ endOpenEdit: endOpenEdits, settleEditorOnItsWay: editor.settle });
  Object.assign(commandHooks, {
    startInlineEdit: editor.startInlineEdit,
    updateSelectionVisuals,
    updatePanel: () => hooks.updatePanel?.(),
    addSummaryRelative: (asSibling) => hooks.addSummaryRelative?.(asSibling),
    deleteSelectedSummaries: (id) => hooks.deleteSelectedSummaries?.(id),
    expectEditor: editor.expectEditor,
    nextFrame,
  });

  const primaryId = () => state.selectedId;
  // Text typed on the proxy: the editor on its way takes it, else it opens one.
  const typeOnTopic = (text) => editor.holdInput({ text }) || editor.startInlineEdit(primaryId(), { initialText: text });
  const shortcuts = installShortcuts({
    state,
    proxy: dom.topicInputProxy,
    placeProxy: view.placeTopicInputProxy,
    editor,
    isSearchOpen: () => Boolean(hooks.isSearchOpen?.()),
    startEditFromProxy: typeOnTopic,
    commands: {
      // Wherever the focus was: on the proxy while one topic is selected, else on the canvas.
      closeSearch: () => {
        hooks.setSearchOpen?.(false);
        if (!focusTopicInputProxy()) dom.canvas?.focus({ preventScroll: true });
      },
      save: (saveAs) => void hooks.saveProject?.(saveAs),
      openSearch: () => hooks.openProjectSearch?.(),
      selectAll: selectAllTopics,
      undo,
      redo,
      addSummaryRelative: (asSibling) => hooks.addSummaryRelative?.(asSibling),
      deleteSummaries: () => hooks.deleteSelectedSummaries?.(state.selectedSummaryId),
      editSummary: () => hooks.startSummaryEdit?.(state.selectedSummaryId),
      typeText: (text) => editor.startInlineEdit(primaryId(), { initialText: text }),
      addChild: () => addNode(false),
      addSibling: () => addNode(true),
      deleteTopics: deleteNode,
      editTopic: () => editor.startInlineEdit(primaryId(), { selectAll: true }),
      toggleCollapse: () => togglePrimaryCollapsed(),
      navigate: navigateNodes,
    },
  });

  installCanvasGestures({
    state,
    dom,
    actions: {
      updateTransform: () => canvas.updateTransform(),
      followScroll: () => canvas.followScroll(),
      setZoom: (scale, x, y) => canvas.setZoom(scale, x, y),
      queueSave,
      renderSelection,
      drawnIds: () => canvas.visibleIds(),
      topicRect: (id) => canvas.nodeRect(id),
      updateSelectionVisuals,
      // A press on blank canvas ends an editor still on its way as it would end an open one.
      endInlineEdit: () => {
        editor.settle();
        return endOpenEdits();
      },
      clearDropHint: () => hooks.clearDropHint?.(),
      createFreeTopic: (clientX, clientY) => {
        const box = dom.canvas.getBoundingClientRect();
        const t = state.transform;
        createFreeTopicAtWorld({ x: (clientX - box.left - t.x) / t.scale, y: (clientY - box.top - t.y) / t.scale });
      },
    },
  });

  installTopicMenu({
    state,
    canvas: dom.canvas,
    menu: el("nodeContextMenu"),
    canvasMenu: el("canvasContextMenu"),
    actions: {
      selectNode: (id) => selectNode(id),
      updateSelectionVisuals,
      updatePanel: () => hooks.updatePanel?.(),
      nodeOf: (id) => nodeOf(state.data, id),
      selectedNodes,
      applyCollapseAction,
      restFocus: (menu) => restFocus(menu),
    },
  });

  // A press on what takes no focus (the top bar, a panel's background, a disabled button)
  // leaves it on the body, and one on the canvas that selects nothing (a pan) on the canvas:
  // it comes home as the press ends, unless the press selected text. Behind a modal dialog
  // the proxy cannot take it.
  document.addEventListener("pointerup", () => {
    if (document.getSelection?.()?.isCollapsed !== false) restFocus();
  });

  installNodeActions({ el, actions: { addNode, deleteNode, togglePrimaryCollapsed, undo, redo } });

  // Press selection: an unselected topic other than the central one becomes the only
  // selected topic at the press (no redraw), so a drag carries what the user pressed.
  // Answers whether it selected.
  function pressSelect(event, id) {
    if (event.button !== 0 || event.shiftKey || event.ctrlKey || event.metaKey) return false;
    if (event.target.closest?.("button, input, textarea, .node-text, .node-image-wrap")) return false;
    if (id === state.data.rootId || state.selectedIds.has(id) || !nodeOf(state.data, id)) return false;
    editor.settle();
    state.selectedId = id;
    state.selectedIds = new Set([id]);
    state.selectedSummaryId = null;
    state.selectedSummaryIds = new Set();
    updateSelectionVisuals();
    return true;
  }

  return {
    selectNode: (id, options) => selectNode(id, typeof options === "object" ? Boolean(options?.additive) : Boolean(options)),
    selectSummary,
    startInlineEdit: editor.startInlineEdit,
    endInlineEdit: (save = true) => editor.finish({ save }),
    isEditing: editor.isEditing,
    focusTopicInputProxy,
    restFocus,
    updateSelectionVisuals,
    pressSelect,
    // After every drawing pass: the status line, the active item, the node buttons and the focus.
    afterRender: () => {
      view.refreshStatus();
      updateNodeActions(el, state);
      restFromCanvas();
    },
    addNode,
    deleteNode,
  };
}
