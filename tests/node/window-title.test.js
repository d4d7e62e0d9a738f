import { test } from "node:test";
import assert from "node:assert/strict";
import { projectDisplayTitle, syncWindowTitle } from "../../ui/canvas/window-title.js";

test("the display title: pending name, then file name, then map title, then 未命名导图", () => {
  const cases = [
    [{ pendingProjectName: "新名字", currentProjectName: "a/计划.kmind", data: { title: "图" } }, "新名字"],
    [{ pendingProjectName: "", currentProjectName: "C:\\docs\\计划.XMIND", data: { title: "图" } }, "计划"],
    [{ pendingProjectName: "", currentProjectName: "", data: { title: "  我的图  " } }, "我的图"],
    [{ pendingProjectName: "", currentProjectName: "", data: { title: "" } }, "未命名导图"],
    // A pending name of spaces wins and trims to nothing.
    [{ pendingProjectName: "   ", currentProjectName: "计划.kmind", data: { title: "图" } }, "未命名导图"],
  ];
  for (const [state, title] of cases) assert.equal(projectDisplayTitle(state), title, JSON.stringify(state));
});

test("the window title goes to the shell only when it changed; the page's title and field are kept in step", () => {
  const field = { value: "" };
  const doc = { title: "", activeElement: null, getElementById: (id) => (id === "documentTitle" ? field : null) };
  const sent = [];
  const desktopApp = { setTitle: (title) => sent.push(title) };
  const sync = (state) => syncWindowTitle(state, { doc, desktopApp });
  const named = (title) => ({ pendingProjectName: "", currentProjectName: "", data: { title } });
  sync(named("计划"));
  sync(named("计划"));
  assert.deepEqual(sent, ["计划"]);
  // A field left with other text (a rename given up) shows the title again.
  field.value = "打到一半";
  sync(named("计划"));
  assert.deepEqual([field.value, doc.title, sent], ["计划", "计划", ["计划"]]);
  // Being typed in, the field keeps what is typed.
  doc.activeElement = field;
  field.value = "新";
  sync(named("总结"));
  assert.deepEqual([field.value, doc.title, sent], ["新", "总结", ["计划", "总结"]]);
  // Another shell (a reloaded page gets a fresh one) is told the title once as well.
  const other = [];
  syncWindowTitle(named("总结"), { doc, desktopApp: { setTitle: (title) => other.push(title) } });
  assert.deepEqual(other, ["总结"]);
});
