// A colour input as a focus-bound edit: one undo entry from its first colour to the first
// `change` or blur. The start snapshot is taken at focus and, when none is held, at the
// first input, because WebKitGTK's colour chooser blurs the input while it is open (see
// ui/engine.js): the edit then begins with an input and ends with the chooser's `change`.
import { beginFocusEdit } from "../editor/state.js";

export function bindColorInput(input, { field, input: apply, finish }) {
  input.addEventListener("focus", () => beginFocusEdit(field));
  input.addEventListener("input", () => apply(input.value));
  input.addEventListener("change", () => finish());
  input.addEventListener("blur", () => finish());
}
