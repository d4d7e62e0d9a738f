// Page actions the document tests share, done as a user does them.
const CONTROL = "\uE009";
const ENTER = "\uE007";

/** Ctrl+S through the keyboard. */
export const saveKeys = (app) =>
  app.request("POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [
          { type: "keyDown", value: CONTROL },
          { type: "keyDown", value: "s" },
          { type: "keyUp", value: "s" },
          { type: "keyUp", value: CONTROL },
        ],
      },
    ],
  });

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
