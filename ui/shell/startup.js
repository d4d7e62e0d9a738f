// The page's start-up: draw unseen, take the start-up document, settle fonts and images,
// show the body, then ask the native side to reveal the window.

export const STARTUP_DOCUMENT_WARNING = "启动文件加载失败";
export const REVEAL_WARNING = "窗口显示失败";

export function waitForLayoutFrames(win = globalThis) {
  return new Promise((resolve) => {
    win.requestAnimationFrame(() => win.requestAnimationFrame(() => resolve()));
  });
}

// An unfinished image is done at its first load or error; a finished one once decoded,
// a decoding failure included.
export function imageSettled(image) {
  if (!image.complete) {
    return new Promise((resolve) => {
      image.addEventListener("load", () => resolve(), { once: true });
      image.addEventListener("error", () => resolve(), { once: true });
    });
  }
  if (typeof image.decode !== "function") return Promise.resolve();
  return image.decode().then(
    () => undefined,
    () => undefined,
  );
}

export async function waitForStartupPaint({ render, doc = document, win = globalThis }) {
  if (doc.fonts && doc.fonts.ready) await doc.fonts.ready;
  // Font metrics can change after the first, hidden drawing; measure again with the final fonts.
  render();
  await Promise.all(Array.from(doc.images, imageSettled));
  doc.documentElement.classList.remove("app-booting");
  await waitForLayoutFrames(win);
}

// What counts as the user's input at start-up.
const USER_INPUTS = ["pointerdown", "keydown", "wheel"];

// The window manager may give the window its maximized size a little after the reveal has
// answered (measured under Xvfb and openbox: up to 0.6 s). The view is centred now and
// again after each resize, until the user's first input or `limitMs`, so the document is
// centred for the size the window is revealed at.
export function centreForRevealedSize(centre, { win = globalThis, limitMs = 3000 } = {}) {
  centre();
  const onResize = () => win.requestAnimationFrame(() => active && centre());
  let active = true;
  const stop = () => {
    active = false;
    win.removeEventListener("resize", onResize);
    for (const type of USER_INPUTS) win.removeEventListener(type, stop, true);
  };
  win.addEventListener("resize", onResize);
  for (const type of USER_INPUTS) win.addEventListener(type, stop, true);
  win.setTimeout(stop, limitMs);
  return stop;
}

/**
 * Watches for the user's first input from now on: the window can show before its reveal
 * answers, and a press made then must not have the view centred away under it. Answers
 * `seen()` and `stop()`.
 */
export function watchFirstInput(win = globalThis) {
  let seen = false;
  const stop = () => {
    for (const type of USER_INPUTS) win.removeEventListener(type, mark, true);
  };
  const mark = () => {
    seen = true;
    stop();
  };
  for (const type of USER_INPUTS) win.addEventListener(type, mark, true);
  return { seen: () => seen, stop };
}

/** Whether an element has the focus (the body holding it means none has). */
export function focusTaken(doc = document) {
  const active = doc.activeElement;
  return !!active && active !== doc.body && active !== doc.documentElement;
}

// `steps` supplies every action; the order lives here alone. A failing step is logged and
// the sequence goes on, so a fault in drawing never leaves the window hidden for good.
export async function runStartupSequence(steps) {
  const attempt = (step) => {
    try {
      step();
    } catch (error) {
      console.error(error);
    }
  };
  attempt(steps.buildMarkerPanel);
  attempt(steps.buildCustomColorPanel);
  attempt(steps.setupEvents);
  attempt(steps.render);
  try {
    await steps.startupDocument();
  } catch (error) {
    steps.warn(STARTUP_DOCUMENT_WARNING, error);
  }
  // The starter map centres its central topic; a document opened without a stored view is
  // centred whole (its open flow did so at the unseen size); a stored view is kept.
  const centring = steps.centerPending() ? "root" : steps.openedWithoutViewport?.() ? "view" : null;
  if (steps.centerPending()) attempt(() => steps.centerRootAtScale(1));
  // From the page's unhiding on, which can come before the window's reveal answers.
  const input = steps.watchInput?.();
  try {
    await steps.waitForStartupPaint();
  } catch (error) {
    console.error(error);
    steps.unhide();
  }
  try {
    await steps.showReady();
  } catch (error) {
    steps.warn(REVEAL_WARNING, error);
  }
  await steps.waitForLayoutFrames();
  input?.stop();
  // Centred for the revealed size, unless the user already pressed, typed or scrolled.
  if (centring && !input?.seen()) attempt(() => steps.centreForRevealedSize(centring));
  steps.clearCenterPending();
  // The window shows before the reveal answers: a field the user focused meanwhile keeps it.
  if (!steps.focusTaken?.()) attempt(steps.focusTopicInputProxy);
}
