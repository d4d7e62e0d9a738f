// The page's single message line: one message at a time, replaced at once by the next.

export const TOAST_DURATION_MS = 1800;

// `element` needs only textContent and classList, so Node tests can hand in a stand-in.
export function createToast(element, timers = globalThis) {
  let toastTimer = null;
  return function showToast(message) {
    if (!element) return;
    element.textContent = String(message ?? "");
    element.classList.add("visible");
    if (toastTimer !== null) timers.clearTimeout(toastTimer);
    toastTimer = timers.setTimeout(() => {
      toastTimer = null;
      element.classList.remove("visible");
    }, TOAST_DURATION_MS);
  };
}

let pageToast = null;

export function showToast(message) {
  if (!pageToast) pageToast = createToast(document.getElementById("toast"));
  pageToast(message);
}
