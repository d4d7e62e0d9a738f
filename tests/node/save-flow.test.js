import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { configureEditor, queueSave, resetEditor, state } from "../../ui/editor/state.js";
import { serializeProject } from "../../ui/model/model.js";
import { createSaveFlow } from "../../ui/documents/save.js";
import { canceledSave, fakeDesktop, flush, held, refuse, saved } from "./support/fake-desktop.js";

let page;
let desktop;
let flow;
beforeEach(() => {
  resetEditor();
  page = { toasts: [], status: "已保存", errors: [], saving: [] };
  configureEditor({ showToast: (text) => page.toasts.push(text), setTimeout: () => 0, clearTimeout: () => {} });
  desktop = fakeDesktop();
  flow = createSaveFlow({
    desktop: () => desktop.bridge,
    showToast: (text) => page.toasts.push(text),
    setSaveStatus: (text) => (page.status = text),
    setSaving: (saving) => page.saving.push(saving),
    readSaveStatus: () => page.status,
    today: () => new Date(2025, 10, 3),
    logError: (error) => page.errors.push(error),
    afterPaint: () => Promise.resolve(),
  });
});

const requests = () => desktop.calls.filter((call) => call.name === "save_project").map((call) => call.request);
const titleIn = (content) => JSON.parse(content).canvases[0].map.title;

test("a first save offers the date name, then writes once more with the file's title", async () => {
  queueSave();
  desktop.answer("save_project", saved("Plan.kmind"));
  assert.equal(await flow.saveProject(), true);
  const [first, second] = requests();
  assert.deepEqual(
    { ...first, content: undefined },
    { content: undefined, suggestedName: "20251103中心主题.kmind", saveAs: false, renameCurrent: false },
  );
  assert.equal(titleIn(first.content), "我的思维导图");
  assert.deepEqual({ ...second, content: undefined }, { content: undefined, suggestedName: "Plan.kmind", saveAs: false, renameCurrent: false });
  assert.equal(titleIn(second.content), "Plan");
  assert.equal(String(second.content), serializeProject({ version: 2, activeCanvasId: state.activeCanvasId, canvases: state.canvases }));
  assert.deepEqual([state.currentProjectName, state.isDirty, page.status, page.toasts], ["Plan.kmind", false, "已保存", ["已保存 Plan.kmind"]]);

  // A later save of the same document: one call, the current file's title as name.
  queueSave();
  assert.equal(await flow.saveProject(), true);
  assert.equal(requests().length, 3);
  assert.equal(requests()[2].suggestedName, "Plan.kmind");
});

test("requests during a running save join it: one native save, one outcome", async () => {
  state.data.title = "Plan";
  const answer = held();
  desktop.answer("save_project", answer);
  const first = flow.saveProject();
  const second = flow.saveProject();
  const saveAs = flow.saveProject(true);
  await flush();
  assert.equal(requests().length, 1, "no second dialog");
  assert.equal(requests()[0].saveAs, false);
  answer.resolve(saved("Plan.kmind"));
  assert.deepEqual(await Promise.all([first, second, saveAs]), [true, true, true]);
  assert.equal(state.manualSaveInFlight, null);
  // The next request is a save of its own.
  desktop.answer("save_project", saved("Plan.kmind"));
  await flow.saveProject(true);
  assert.equal(requests().length, 2);
  assert.equal(requests()[1].saveAs, true);
});

test("a canceled dialog changes nothing and says nothing", async () => {
  queueSave();
  state.pendingProjectRename = true;
  state.pendingProjectName = "新名";
  page.status = "有未保存修改";
  desktop.answer("save_project", canceledSave);
  assert.equal(await flow.saveProject(), false);
  assert.deepEqual([state.isDirty, page.status, page.toasts], [true, "有未保存修改", []]);
  assert.deepEqual([state.pendingProjectRename, state.pendingProjectName, state.currentProjectName], [true, "新名", ""]);
});

test("a pending rename is carried out by a save and dropped from a save as", async () => {
  state.currentProjectName = "Old.kmind";
  state.data.title = "a:b";
  state.pendingProjectRename = true;
  state.pendingProjectName = "a:b";
  queueSave();
  desktop.answer("save_project", saved("a-b.kmind"));
  assert.equal(await flow.saveProject(), true);
  const [rename, align] = requests();
  assert.deepEqual([rename.suggestedName, rename.renameCurrent, rename.saveAs], ["a-b.kmind", true, false]);
  assert.equal(titleIn(align.content), "a-b");
  assert.deepEqual([state.data.title, state.isDirty, state.pendingProjectRename], ["a-b", false, false]);

  state.data.title = "Copy";
  state.pendingProjectRename = true;
  state.pendingProjectName = "Copy";
  desktop.answer("save_project", saved("Copy.kmind"));
  await flow.saveProject(true);
  const saveAs = requests()[2];
  assert.deepEqual([saveAs.suggestedName, saveAs.renameCurrent, saveAs.saveAs], ["Copy.kmind", false, true]);
  assert.equal(requests().length, 3, "the title already matches: no second write");
  assert.equal(state.pendingProjectName, "");
});

test("an edit made while the native side writes keeps the document changed", async () => {
  state.data.title = "Plan";
  const answer = held();
  desktop.answer("save_project", answer);
  const running = flow.saveProject();
  await flush();
  queueSave();
  answer.resolve(saved("Plan.kmind"));
  assert.equal(await running, true);
  assert.deepEqual([state.isDirty, page.status, page.toasts], [true, "有未保存修改", ["已保存 Plan.kmind"]]);
});

test("failures mark the document changed and say why; a warning is no failure", async () => {
  const cases = [
    {
      label: "native refusal: the cause in plain words",
      answers: [refuse("Permission denied (os error 13)")],
      toast: "保存失败，请重试（没有写入这个位置的权限）",
      name: "",
    },
    { label: "name too long", answers: [refuse("File name too long (os error 36)")], toast: "保存失败，请重试（文件名太长）", name: "" },
    { label: "an unnamed system error", answers: [refuse("Stale file handle (os error 116)")], toast: "保存失败，请重试（Stale file handle）", name: "" },
    { label: "our own refusal", answers: [refuse("该文件已在另一个窗口中打开")], toast: "保存失败，请重试（该文件已在另一个窗口中打开）", name: "" },
    { label: "title alignment canceled", answers: [saved("Plan.kmind"), canceledSave], toast: "保存目标未激活", name: "Plan.kmind" },
    { label: "title alignment refused", answers: [saved("Plan.kmind"), refuse("disk full")], toast: "保存失败，请重试", name: "Plan.kmind" },
    { label: "malformed answer", answers: [null], toast: "保存失败，请重试", name: "" },
  ];
  for (const { label, answers, toast, name } of cases) {
    resetEditor();
    configureEditor({ showToast: () => {}, setTimeout: () => 0, clearTimeout: () => {} });
    state.pendingProjectRename = true;
    state.pendingProjectName = "我的思维导图";
    page.toasts = [];
    desktop.answer("save_project", ...answers);
    assert.equal(await flow.saveProject(), false, label);
    assert.deepEqual([state.isDirty, page.status, page.toasts], [true, "保存失败", [toast]], label);
    assert.equal(state.currentProjectName, name, label);
    assert.equal(state.pendingProjectRename, name === "", label);
  }

  // The queue goes on after a failure; the warning takes the place of the confirmation.
  state.data.title = "Plan";
  const warning = "新文件已保存；旧文件名删除失败，请稍后手动删除：Permission denied (os error 13)";
  desktop.answer("save_project", saved("Plan.kmind", { warning }));
  page.toasts = [];
  assert.equal(await flow.saveProject(), true);
  assert.deepEqual([state.isDirty, page.status, page.toasts], [false, "已保存", [warning]]);
});

test("a document over 128 MiB is refused on the page before any native call", async () => {
  // 45 Mi three-byte characters: 135 MiB of UTF-8.
  state.data.nodes.root.note = "中".repeat(45 * 1024 * 1024);
  assert.equal(await flow.saveProject(), false);
  assert.equal(requests().length, 0);
  // The cause is the text, not pictures: there are none.
  assert.deepEqual(page.toasts, ["导图内容超过 128 MB，无法安全保存。请删除部分主题或画布后重试"]);
  assert.equal(page.status, "保存失败");
  // Large enough to say "saving" before serialising starts.
  assert.deepEqual(page.saving, [true, false]);
});

test("a save that takes longer than half a second says so until it ends; a canceled one puts the status back", async () => {
  queueSave();
  const slow = held();
  desktop.answer("save_project", slow.promise);
  const running = flow.saveProject();
  await new Promise((resolve) => setTimeout(resolve, 650));
  assert.deepEqual([page.status, page.saving], ["正在保存…", [true]]);
  slow.resolve(saved("我的思维导图.kmind"));
  assert.equal(await running, true);
  assert.deepEqual([page.status, page.saving], ["已保存", [true, false]]);

  queueSave();
  page.status = "有未保存修改";
  const dialog = held();
  desktop.answer("save_project", dialog.promise);
  const canceled = flow.saveProject(true);
  await new Promise((resolve) => setTimeout(resolve, 650));
  assert.equal(page.status, "正在保存…");
  dialog.resolve(canceledSave);
  assert.equal(await canceled, false);
  assert.equal(page.status, "有未保存修改");

  // A quick save never shows it.
  page.saving = [];
  desktop.answer("save_project", saved("我的思维导图.kmind"));
  assert.equal(await flow.saveProject(), true);
  assert.deepEqual(page.saving, []);
});
