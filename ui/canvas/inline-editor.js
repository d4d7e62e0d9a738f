// Editing a topic's text in place: a text area takes the place of the topic's text span, the
// topic grows with the text, and the edit ends once, saving the label in one commit or
// dropping it. An open edit is ended (and saved) before any other redraw: removing a focused
// editor loses the text in WebKitGTK and saves in the middle of the redraw in Chromium (see
// ../engine.js), so the drawing pass never removes a live editor. A paste into the editor is
// the document's paste handler's (../canvas/clipboard-events.js): it raises `input`.
import { nodeOf, nodeDepth } from "../model/tree.js";
import { inlineEditorSize } from "../editor/editor-size.js";
import { topicLabelForSave } from "../editor/topic-text.js";
import { isInputMethodKey, keyName } from "../engine.js";
import { eraseRange, heldInput, replayedEvent } from "../editor/typeahead.js";

export const COPIED_TOPIC_TEXT_MESSAGE = "已复制主题文字，可粘贴为子主题";

/**
 * `canvas`: nodeElement(id), currentMetrics(), refreshNodeSize(id), renderConnections(),
 * ensureNodeVisible(id). `actions`: selectNode(id), commit(change), render(),
 * focusTopicInputProxy(), addNode(asSibling), copyTopicText(text), showToast(text),
 * pageKey(record) (the page's key handler for a held key), pageText(text) (text typed on
 * the proxy), proxyComposing() (an input method composes on the proxy), takeProxyText()
 * (text committed on the proxy that no edit has begun from yet, taken off it).
 * `rows`: the outline's row editor, which takes this editor's place while the outline hides
 * the canvas: shown() (whether it does), edit(id, options) (opens the topic's row editor with
 * this editor's options now; answers {editor, isOpen(), key(event)}, or null).
 */
export function createInlineEditor({ state, canvas, actions, rows = null, frame = requestAnimationFrame }) {
  let open = null; // {id, map, editor, element, finished}
  let rowEdit = null; // the row editor opened in this editor's place
  // An editor asked for and not yet opened (it opens on a later frame); `start` while its
  // topic is still to be selected (an add's editor, started on the frame after the add).
  let pending = null; // {id, options, start}
  // Input held while an editor is on its way, in order: key records and {text} entries.
  // From an add, F2, a double press or the first typed character until the editor opens,
  // every key belongs to it, however long the redraws in between take; null when no
  // editor is awaited.
  let held = null;
  // A request kept back while an input method composes on the proxy: taking the focus
  // then would end the composition with its raw text (see ../engine.js).
  let heldForComposition = null;

  const holdKeys = () => {
    if (held === null) held = [];
  };
  // An add's editor: its start runs on the next frame (the answered function); keys pressed
  // until then are its own.
  const expectEditor = (id, options = {}) => {
    holdKeys();
    const request = { id, options, start: true };
    pending = request;
    return () => {
      if (pending !== request) return;
      pending = null;
      startInlineEdit(id, options);
    };
  };
  let settling = false;

  // Hands held input on: to the open editor while it lasts, then to the page's key handler,
  // which holds the rest again as soon as a key asks for another editor.
  function replay(entries) {
    for (let i = 0; i < entries.length; i += 1) {
      if (held !== null) {
        held.push(...entries.slice(i));
        return;
      }
      const entry = entries[i];
      if (open && !open.finished) editorInput(open, entry);
      else if (rowEdit?.isOpen()) heldInputTo(rowEdit.editor, entry, () => {}, rowEdit.key);
      else if (typeof entry.text === "string") actions.pageText?.(entry.text);
      else actions.pageKey?.(entry);
    }
  }

  function release() {
    const entries = held || [];
    held = null;
    replay(entries);
  }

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

  // A held entry, applied to a text area as it would have applied the key: `changed()` after
  // its text changed, `key(event)` for the editor's own key rules.
  function heldInputTo(editor, entry, changed, key) {
    const effect = heldInput(entry);
    if (effect.insert !== undefined) {
      editor.setRangeText(effect.insert, editor.selectionStart, editor.selectionEnd, "end");
      changed();
    } else if (effect.erase !== undefined) {
      const [from, to] = eraseRange(editor.value, editor.selectionStart, editor.selectionEnd, effect.erase);
      if (from !== to) {
        editor.setRangeText("", from, to, "end");
        changed();
      }
    } else {
      key(replayedEvent(entry, editor));
    }
  }

  const editorInput = (edit, entry) => heldInputTo(edit.editor, entry, () => resize(edit), (event) => onKeyDown(edit, event));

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

  // The redraw that ended the edit took the editor away, leaving the focus on the page: it
  // goes back to the proxy in the same task, so a key pressed next (a dead key, an input
  // method's first key) reaches the topic however late the next frame comes.
  const focusProxyAfterEdit = () => actions.focusTopicInputProxy();

  function onKeyDown(edit, event) {
    event.stopPropagation();
    if (edit.finished) return;
    // Keys that confirm an input method's text belong to the input method.
    if (isInputMethodKey(event, false)) return;
    const key = keyName(event);
    const mod = event.ctrlKey || event.metaKey;
    const editor = edit.editor;
    if (mod && (key === "c" || key === "C") && editor.selectionStart === editor.selectionEnd) {
      event.preventDefault();
      const text = editor.value;
      if (text.trim() !== "") actions.copyTopicText?.(text);
      finish({ save: true });
      focusProxyAfterEdit();
      actions.showToast?.(COPIED_TOPIC_TEXT_MESSAGE);
    } else if (key === "Tab" || key === "Insert") {
      // The child is added in this same task, so the keys that follow are already its own.
      event.preventDefault();
      finish({ save: true });
      actions.addNode(false);
    } else if (key === "Enter" && event.altKey) {
      event.preventDefault();
      insertAtCaret(edit, "\n");
    } else if (key === "Enter" && (mod || !event.shiftKey)) {
      event.preventDefault();
      finish({ save: true });
      focusProxyAfterEdit();
    } else if (key === "Escape") {
      event.preventDefault();
      finish({ save: false });
      focusProxyAfterEdit();
    }
  }

  // While the outline hides the canvas, an editor opened there could take no focus (each
  // typed key would start another edit): the topic's row editor opens instead, at once, and
  // takes what was held.
  function editOnRow(id, options) {
    pending = null;
    heldForComposition = null;
    if (open) finish({ save: true });
    rowEdit = rows.edit(id, options);
    release();
    return rowEdit !== null;
  }

  function openEditor(request, { now = false } = {}) {
    if (pending !== request) return;
    if (rows?.shown()) {
      editOnRow(request.id, request.options);
      return;
    }
    if (!now && actions.proxyComposing?.()) {
      heldForComposition = request;
      return;
    }
    pending = null;
    if (heldForComposition === request) heldForComposition = null;
    const { id, options } = request;
    if (open) finish({ save: true });
    const element = canvas.nodeElement(id);
    const node = nodeOf(state.data, id);
    if (!element || !element.isConnected || !node) {
      release();
      return;
    }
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
    // A composition that ended before this frame has left its text on the proxy, its begin
    // still to come: it is this editor's, after what was held.
    const typed = actions.takeProxyText?.();
    if (typed) (held ??= []).push({ text: typed });
    release();
  }

  /** Selects the topic alone and opens its editor on the next frame. */
  function startInlineEdit(id, options = {}) {
    if (rows?.shown()) return editOnRow(id, options);
    if (!nodeOf(state.data, id) || !canvas.nodeElement(id)) {
      release();
      return false;
    }
    holdKeys();
    actions.selectNode(id);
    const request = { id, options };
    pending = request;
    frame(() => openEditor(request));
    return true;
  }

  /**
   * Ends the edit as a press elsewhere or a canvas switch ends an open one, also when its
   * editor is still on its way: that editor opens now, on the map it was asked on, takes
   * the input held for it and ends with saving; keys held past its end run as they would
   * have, in order. What was typed so lands where it was typed, however late the frames
   * come. Answers whether an edit was ended.
   */
  function settle() {
    if (settling) return false;
    settling = true;
    let ended = false;
    try {
      while (pending || held !== null) {
        const request = pending;
        if (!request) {
          release();
        } else if (request.start) {
          pending = null;
          startInlineEdit(request.id, request.options);
        } else {
          openEditor(request, { now: true });
        }
        ended = finish({ save: true }) || ended;
      }
      return finish({ save: true }) || ended;
    } finally {
      settling = false;
    }
  }

  return {
    startInlineEdit,
    finish,
    settle,
    expectEditor,
    /** Whether an editor is on its way; its keys are to be held with `holdInput`. */
    awaitingEditor: () => held !== null,
    /** Holds a key record or a {text} entry for the editor on its way. */
    holdInput: (entry) => {
      if (held === null) return false;
      held.push(entry);
      return true;
    },
    /** The proxy's composition has ended and its text has been taken: open a kept-back editor. */
    compositionSettled: () => {
      const request = heldForComposition;
      heldForComposition = null;
      if (request) frame(() => openEditor(request));
    },
    isEditing: () => open !== null,
    editingId: () => (open ? open.id : null),
  };
}
