import { test } from "node:test";
import assert from "node:assert/strict";
import { projectDisplayTitle } from "../../ui/canvas/window-title.js";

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
