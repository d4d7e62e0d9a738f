// Small writers for the panels: each touches the page only when the value differs, so a
// refresh that runs with every drawing pass costs comparisons when nothing changed.

export function setText(el, value) {
  if (el && el.textContent !== value) el.textContent = value;
}

export function setValue(el, value) {
  if (el && el.value !== value) el.value = value;
}

/** A field being typed in is never overwritten. */
export function setFieldValue(el, value) {
  if (el && el.ownerDocument.activeElement !== el && el.value !== value) el.value = value;
}

export function setDisabled(el, disabled) {
  if (el && el.disabled !== disabled) el.disabled = disabled;
}

export function setAttr(el, name, value) {
  if (el && el.getAttribute(name) !== value) el.setAttribute(name, value);
}

export function setClass(el, name, on) {
  if (el && el.classList.contains(name) !== on) el.classList.toggle(name, on);
}

export function setHidden(el, hidden) {
  if (el && el.hidden !== hidden) el.hidden = hidden;
}

/** Marks the radio button whose data attribute equals `value` as checked. */
export function checkRadio(buttons, attribute, value) {
  for (const button of buttons) setAttr(button, "aria-checked", button.getAttribute(attribute) === value ? "true" : "false");
}
