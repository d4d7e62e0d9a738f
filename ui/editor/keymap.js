// The page's key bindings as data: which command a key-down asks for, with its arguments and
// whether its default is prevented. The first rule that applies decides; `null` means the key
// is not the editor's. The page runs the named command (see ../canvas/shortcuts.js); tests
// call this without key events.
import { isInputMethodKey, keyName } from "../engine.js";

const withMod = (event) => Boolean(event.ctrlKey || event.metaKey);
const letter = (event, name) => keyName(event).toLowerCase() === name;

/** A key press without Ctrl, Meta and Alt whose name is one UTF-16 code unit other than a space. */
export function isPrintableKey(event) {
  const key = keyName(event);
  return !event.ctrlKey && !event.metaKey && !event.altKey && key.length === 1 && key !== " ";
}

const run = (command, args = [], prevent = true) => ({ command, args, prevent });

// Keys of the topic table: rule 12, after the typing and input-method rules.
const TOPIC_KEYS = [
  [(key) => key === "Tab" || key === "Insert", () => run("addChild")],
  [(key) => key === "Enter", () => run("addSibling")],
  [(key) => key === "Delete" || key === "Backspace", () => run("deleteTopics")],
  [(key) => key === "F2", () => run("editTopic")],
  [(key) => key === " ", () => run("toggleCollapse")],
  [(key) => key.startsWith("Arrow"), (key) => run("navigate", [key], false)],
];

const SUMMARY_KEYS = [
  [(key) => key === "Tab" || key === "Insert", () => run("addSummaryRelative", [false])],
  [(key) => key === "Enter", () => run("addSummaryRelative", [true])],
  [(key) => key === "Delete" || key === "Backspace", () => run("deleteSummaries")],
  [(key) => key === "F2", () => run("editSummary")],
];

/**
 * `event`: key, code, ctrlKey, metaKey, altKey, shiftKey, isComposing, keyCode.
 * `context`: searchOpen; target ("proxy", "typing" for a field or plain button, else
 * anything); summariesSelected; hasPrimaryTopic; proxyComposing; singleTopic.
 */
export function resolveKey(event, context) {
  const key = keyName(event);
  if (key === "Escape" && context.searchOpen) return run("closeSearch");
  if (withMod(event) && letter(event, "s")) return run("save", [Boolean(event.shiftKey)]);
  if (withMod(event) && letter(event, "f")) return run("openSearch");
  if (context.target === "typing") return null;
  if (withMod(event) && letter(event, "a")) return run("selectAll");
  if (withMod(event) && letter(event, "z")) return run(event.shiftKey ? "redo" : "undo");
  if (withMod(event) && letter(event, "y")) return run("redo");
  if (context.summariesSelected) {
    const row = SUMMARY_KEYS.find(([matches]) => matches(key));
    return row ? row[1](key) : null;
  }
  if (!context.hasPrimaryTopic) return null;
  if (context.target === "proxy" && isInputMethodKey(event, context.proxyComposing)) return null;
  if (isPrintableKey(event)) return context.singleTopic ? run("typeText", [key]) : null;
  const row = TOPIC_KEYS.find(([matches]) => matches(key));
  return row ? row[1](key) : null;
}
