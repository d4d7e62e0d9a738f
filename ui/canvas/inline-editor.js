// Editing a topic's text in place: a text area takes the place of the topic's text span, the
// topic grows with the text, and the edit ends once, saving the label in one commit or
// dropping it. An open edit is ended (and saved) before any other redraw: removing a focused
// editor loses the text in WebKitGTK and saves in the middle of the redraw in Chromium (see
// ../engine.js), so the drawing pass never removes a live editor. A paste into the editor is
// the document's paste handler's (../canvas/clipboard-events.js): it raises `input`.
import { nodeOf, nodeDepth } from "../model/tree.js";
import { inlineEditorSize } from "../editor/editor-size.js";
import { topicLabelForSave } from "../editor/topic-text.js";
import { isInputMethodKey } from "../editor/topic-proxy.js";

export const COPIED_TOPIC_TEXT_MESSAGE = "已复制主题文字，可粘贴为子主题";

/**
 * `canvas`: nodeElement(id), currentMetrics(), refreshNodeSize(id), renderConnections(),
 * ensureNodeVisible(id). `actions`: selectNode(id), commit(change), render(),
 * focusTopicInputProxy(), addNode(asSibling), copyTopicText(text), showToast(text).
 */
export function createInlineEditor({ state, canvas, actions, frame = requestAnimationFrame }) {
  let open = null; // {id, map, editor, element, finished}
  // An editor asked for and not yet opened (it opens on the next frame). Characters typed
  // before that frame join its starting text instead of asking for a second editor.
  let pending = null; // {id, options}

  function resize(edit) {
    const node = nodeOf(state.data, edit.id);
    const metrics = canvas.currentMetrics();
    if (!node || !metrics) return;
    const size = inlineEditorSize(metrics, node, edit.editor.value, nodeDepth(state.data, edit.id));
    edit.element.style.width = `${size.width}px`;
    edit.element.style.minHeight = `${size.minHeight}px`;
    edit.element.classList.toggle("multiline", size.multiline);
    edit.editor.style.textAlign = size.align;
    edit.editor.style.height = `${size.editorHeight}px`;
    frame(() => {
      if (open !== edit) return;
      canvas.refreshNodeSize?.(edit.id);
      canvas.renderConnections?.();
      canvas.ensureNodeVisible?.(edit.id);
    });
  }

  function insertAtCaret(edit, text) {
    const editor = edit.editor;
    editor.setRangeText(text, editor.selectionStart, editor.selectionEnd, "end");
    resize(edit);
  }

  /** Ends the open edit, saving its text or not; answers whether an edit was open. */
  function finish({ save = true } = {}) {
    const edit = open;
    if (!edit || edit.finished) return false;
    edit.finished = true;
    open = null;
    const node = edit.map === state.data ? nodeOf(state.data, edit.id) : undefined;
    const label = topicLabelForSave(edit.editor.value, "");
    if (save && node && label !== node.label) {
      actions.commit((map) => {
        map.nodes[edit.id].label = label;
      });
    } else {
      actions.render();
    }
    return true;
  }

  const focusProxyNextFrame = () => frame(() => actions.focusTopicInputProxy());

  function onKeyDown(edit, event) {
    event.stopPropagation();
    if (edit.finished) return;
    // Keys that confirm an input method's text belong to the input method.
    if (isInputMethodKey(event, false)) return;
    const key = event.key;
    const mod = event.ctrlKey || event.metaKey;
    const editor = edit.editor;
    if (mod && (key === "c" || key === "C") && editor.selectionStart === editor.selectionEnd) {
      event.preventDefault();
      const text = editor.value;
      if (text.trim() !== "") actions.copyTopicText?.(text);
      finish({ save: true });
      focusProxyNextFrame();
      actions.showToast?.(COPIED_TOPIC_TEXT_MESSAGE);
    } else if (key === "Tab" || key === "Insert") {
      event.preventDefault();
      finish({ save: true });
      frame(() => actions.addNode(false));
    } else if (key === "Enter" && event.altKey) {
      event.preventDefault();
      insertAtCaret(edit, "\n");
    } else if (key === "Enter" && (mod || !event.shiftKey)) {
      event.preventDefault();
      finish({ save: true });
      focusProxyNextFrame();
    } else if (key === "Escape") {
      event.preventDefault();
      finish({ save: false });
      focusProxyNextFrame();
    }
  }

  function openEditor(request) {
    if (pending !== request) return;
    pending = null;
    const { id, options } = request;
    if (open) finish({ save: true });
    const element = canvas.nodeElement(id);
    const node = nodeOf(state.data, id);
    if (!element || !element.isConnected || !node) return;
    const span = element.querySelector(".node-text");
    const editor = document.createElement("textarea");
    editor.className = "inline-editor";
    editor.rows = 1;
    editor.spellcheck = false;
    editor.setAttribute("aria-label", "编辑主题文字");
    editor.value = typeof options.initialText === "string" ? options.initialText : String(node.label ?? "");
    const edit = { id, map: state.data, editor, element, finished: false };
    open = edit;
    element.classList.add("editing");
    if (span) span.replaceWith(editor);
    else element.append(editor);
    editor.addEventListener("keydown", (event) => onKeyDown(edit, event));
    editor.addEventListener("input", () => resize(edit));
    editor.addEventListener("blur", () => {
      if (open === edit) finish({ save: true });
    });
    for (const type of ["pointerdown", "mousedown", "click"]) {
      editor.addEventListener(type, (event) => event.stopPropagation());
    }
    editor.addEventListener("dblclick", (event) => {
      event.preventDefault();
      event.stopPropagation();
      editor.select();
    });
    for (const type of ["copy", "cut"]) editor.addEventListener(type, (event) => event.stopPropagation());
    resize(edit);
    editor.focus({ preventScroll: true });
    if (options.selectAll) editor.select();
    else editor.setSelectionRange(editor.value.length, editor.value.length);
  }

  /** Selects the topic alone and opens its editor on the next frame. */
  function startInlineEdit(id, options = {}) {
    if (!nodeOf(state.data, id) || !canvas.nodeElement(id)) return false;
    if (pending && pending.id === id && typeof options.initialText === "string" && !open) {
      const before = pending.options;
      pending.options = { ...before, initialText: (typeof before.initialText === "string" ? before.initialText : "") + options.initialText };
      if (typeof before.initialText !== "string") pending.options.selectAll = false;
      return true;
    }
    // Typing that already asked for this topic's editor wins over a later plain request.
    if (pending && pending.id === id && !open && typeof pending.options.initialText === "string") return true;
    actions.selectNode(id);
    const request = { id, options };
    pending = request;
    frame(() => openEditor(request));
    return true;
  }

  return {
    startInlineEdit,
    finish,
    isEditing: () => open !== null,
    editingId: () => (open ? open.id : null),
  };
}
