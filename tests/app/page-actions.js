// Page actions the real-program tests share, done as a user does them.
const CONTROL = "\uE009";
const ENTER = "\uE007";
const ALT = "\uE00A";

/** A key pressed with a modifier held, Ctrl unless another is named (WebDriver key codes). */
export const chord = (app, key, modifier = CONTROL) =>
  app.request("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: modifier }, { type: "keyDown", value: key },
      { type: "keyUp", value: key }, { type: "keyUp", value: modifier },
    ] }],
  });

/** Ctrl+S through the keyboard. */
export const saveKeys = (app) => chord(app, "s");

/** A title edit by double click in the title bar; the next save renames the file after it. */
export async function editTitle(app, title) {
  const box = await app.exec(`const r = document.getElementById("documentTitleRegion").getBoundingClientRect();
    return { x: Math.round(r.left + 30), y: Math.round(r.top + r.height / 2) };`);
  const click = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
  const editing = "return document.activeElement && document.activeElement.id === 'documentTitle'";
  // Under load the two presses can land too far apart to count as a double click: try again.
  for (let attempt = 1; ; attempt += 1) {
    await app.pointer([{ type: "pointerMove", x: box.x, y: box.y }, ...click, ...click]);
    try {
      await app.waitFor(editing, { timeout: 3000 });
      break;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
  await app.keys(title + ENTER);
  await app.waitFor("return !document.getElementById('documentTitleRegion').classList.contains('editing')");
}

// Pans by (dx, dy) with Alt held and the primary button dragged from a point of the canvas
// that no topic, summary or control covers, to a point inside the canvas; a long way in
// several drags, each pausing first so that two presses never make a double click (which
// would add a free topic).
export async function altDrag(app, dx, dy) {
  const most = 400;
  const step = (d) => Math.max(-most, Math.min(most, d));
  if (Math.abs(dx) > most || Math.abs(dy) > most) {
    await altDrag(app, step(dx), step(dy));
    return altDrag(app, dx - step(dx), dy - step(dy));
  }
  const [x, y] = await app.exec(`
    const [dx, dy] = arguments;
    const view = document.getElementById("canvasScroller").getBoundingClientRect();
    const inside = (x, y) => x > view.left + 20 && x < view.right - 20 && y > view.top + 20 && y < view.bottom - 60;
    for (let y = view.top + 30; y < view.bottom - 60; y += 23) {
      for (let x = view.left + 30; x < view.right - 30; x += 23) {
        const hit = document.elementFromPoint(x, y);
        if (inside(x + dx, y + dy) && hit && hit.closest("#canvas") && !hit.closest(".mind-node, .mind-summary, .canvas-footer")) return [Math.round(x), Math.round(y)];
      }
    }
    return null;`, dx, dy);
  const still = { type: "pause", duration: 0 };
  await app.request("POST", "/actions", {
    actions: [
      { type: "key", id: "keyboard", actions: [still, { type: "keyDown", value: ALT }, still, still, still, still, { type: "keyUp", value: ALT }] },
      {
        type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
        actions: [{ type: "pause", duration: 700 }, still, { type: "pointerMove", x, y, duration: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerMove", x: x + dx, y: y + dy, duration: 150 }, { type: "pointerUp", button: 0 }, still],
      },
    ],
  });
  await app.execAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
}
