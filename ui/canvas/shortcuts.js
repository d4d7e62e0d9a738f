// The page's one key handler and the topic input proxy's listeners. Which command a key asks
// for is decided by the key table (../editor/keymap.js); this file only reads the event and
// the page, and runs the named command.
import { resolveKey } from "../editor/keymap.js";
import { createTopicProxy, isInputMethodKey } from "../editor/topic-proxy.js";
import { keyRecord, replayedEvent } from "../editor/typeahead.js";
import { singleTopicSelected } from "../editor/selection-model.js";
import { hasOwn } from "../model/read.js";

const TYPING = 'input, textarea, select, [contenteditable="true"]';

function targetKind(target, proxy) {
  if (!target || typeof target.closest !== "function") return "other";
  if (target === proxy) return "proxy";
  if (target.closest(TYPING)) return "typing";
  const button = target.closest("button");
  if (button && !button.closest(".outline-row")) return "typing";
  return "other";
}

// A modal dialog takes Escape first; what lies behind it stays as it is.
function modalOpen(doc) {
  for (const dialog of doc.querySelectorAll("dialog[open]")) {
    try {
      if (dialog.matches(":modal")) return true;
    } catch {
      return true;
    }
  }
  return false;
}

/**
 * `commands`: the named commands of the key table, each called with the table's arguments.
 * `isSearchOpen()`: whether the search panel is visible. `startEditFromProxy(text)`: opens
 * the primary topic's editor with the text. `editor`: the text editor's `awaitingEditor()`,
 * `holdInput(entry)` and `compositionSettled()`: while an editor is on its way, keys are
 * held for it instead of running commands. `placeProxy()`: puts the proxy where the input
 * method composing on it is to show its candidates.
 */
export function installShortcuts({ doc = document, state, proxy, commands, isSearchOpen = () => false, startEditFromProxy, editor = {}, placeProxy = () => {}, defer = (fn) => setTimeout(fn, 0) }) {
  const topicProxy = createTopicProxy({
    value: () => (proxy ? proxy.value : ""),
    clear: () => {
      if (proxy) proxy.value = "";
    },
    canBegin: () => singleTopicSelected(state, state.data),
    begin: (text) => startEditFromProxy(text),
    defer,
  });
  const mirror = () => {
    state.topicProxyComposing = topicProxy.composing;
  };
  mirror();

  if (proxy) {
    proxy.addEventListener("compositionstart", () => {
      topicProxy.compositionStart();
      mirror();
      placeProxy();
    });
    proxy.addEventListener("compositionend", () => {
      topicProxy.compositionEnd();
      mirror();
      // After the deferred begin above has taken the composed text.
      defer(() => editor.compositionSettled?.());
    });
    proxy.addEventListener("input", (event) => topicProxy.input(event));
    // A proxy that lost the focus mid-composition would otherwise ignore keys for good.
    proxy.addEventListener("blur", () => {
      topicProxy.reset();
      mirror();
      editor.compositionSettled?.();
    });
  }

  // Keys pressed while an editor is on its way are that editor's, in order; an input
  // method on the proxy goes on composing (its text joins the held input when it ends).
  function holdForEditor(event) {
    if (!editor.awaitingEditor?.()) return false;
    const kind = targetKind(event.target, proxy);
    if (kind === "proxy" && isInputMethodKey(event, topicProxy.composing)) return true;
    if (kind === "typing" && !event.target.closest?.("button")) return false;
    event.preventDefault();
    editor.holdInput(keyRecord(event));
    return true;
  }

  function onKeyDown(event) {
    if (holdForEditor(event)) return;
    const escapeForModal = event.key === "Escape" && modalOpen(doc);
    const answer = resolveKey(event, {
      searchOpen: !escapeForModal && isSearchOpen(),
      target: targetKind(event.target, proxy),
      summariesSelected: state.selectedSummaryIds.size > 0,
      hasPrimaryTopic: typeof state.selectedId === "string" && hasOwn(state.data.nodes, state.selectedId),
      proxyComposing: topicProxy.composing,
      singleTopic: singleTopicSelected(state, state.data),
    });
    if (!answer) return;
    const command = commands[answer.command];
    if (typeof command !== "function") return;
    if (answer.prevent) event.preventDefault();
    command(...answer.args);
  }

  doc.addEventListener("keydown", onKeyDown);
  // A held key, replayed once its editor has come and gone: as if pressed on the proxy.
  const replayKey = (record) => onKeyDown(replayedEvent(record, proxy));
  return { topicProxy, onKeyDown, replayKey };
}
