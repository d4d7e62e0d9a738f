// The key and composition events WebKitGTK sends for one input-method commit on the proxy,
// as measured: keydown 229 "Unidentified" (not flagged), composition events, input while
// composing, and two compositionend events. `settle` false returns at once after them.
export const IME_REPLAY = `(async (text, settle = true) => {
  const proxy = document.getElementById("topicInputProxy");
  const key = (init) => proxy.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  const keyCode229 = (isComposing) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, key: "Unidentified", isComposing });
    Object.defineProperty(event, "keyCode", { value: 229 });
    return proxy.dispatchEvent(event);
  };
  keyCode229(false);
  proxy.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true, data: "" }));
  for (const part of ["n", "ni", text]) {
    keyCode229(true);
    proxy.value = part;
    proxy.dispatchEvent(new CompositionEvent("compositionupdate", { bubbles: true, data: part }));
    proxy.dispatchEvent(new InputEvent("input", { bubbles: true, isComposing: true, data: part, inputType: "insertCompositionText" }));
  }
  // Space confirms the input method: marked as composing, it must run no command.
  key({ key: " ", code: "Space", isComposing: true });
  proxy.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: text }));
  proxy.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: text }));
  if (!settle) return;
  await new Promise((r) => setTimeout(r, 30));
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
})`;
