import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { configureEditor, queueSave, resetEditor, snapshot, state } from "../../ui/editor/state.js";
import { createStarterMap, createStarterProject, serializeProject } from "../../ui/model/model.js";
import { createOpenFlow } from "../../ui/documents/open.js";
import { fakeDesktop, flush, held, refuse } from "./support/fake-desktop.js";

let page;
let desktop;
let flow;
let promptAnswer;
const xmindProject = () => {
  const project = createStarterProject();
  project.canvases[0].map.title = "工作簿";
  return project;
};

beforeEach(() => {
  resetEditor();
  page = { toasts: [], frames: [], overlay: [], prompts: 0, errors: [], xmind: [], after: 0 };
  configureEditor({ setTimeout: () => 0, clearTimeout: () => {}, nextFrame: (callback) => page.frames.push(callback) });
  desktop = fakeDesktop({ activate_project_path: [null], new_project: [null] });
  promptAnswer = true;
  flow = createOpenFlow({
    desktop: () => desktop.bridge,
    loadXMind: async () => ({
      parseXMindArchive: async (bytes) => (page.xmind.push(["archive", bytes]), xmindProject()),
      parseXMindJson: (text) => (page.xmind.push(["json", text]), xmindProject()),
      parseXMindXml: (text) => (page.xmind.push(["xml", text]), xmindProject()),
      stripXMindImageReferences: (project) => (page.xmind.push(["strip"]), project),
    }),
    confirmSafeToReplace: async () => {
      page.prompts += 1;
      return typeof promptAnswer === "function" ? promptAnswer() : promptAnswer;
    },
    showToast: (text) => page.toasts.push(text),
    setDropOverlay: (visible) => page.overlay.push(visible),
    afterOpen: () => (page.after += 1),
    nextFrame: (callback) => page.frames.push(callback),
    logError: (...args) => page.errors.push(args),
  });
});

const native = (content, name = "Plan.kmind", path = `/docs/${name}`) => ({ content, format: "json", name, path, bytes: null });
const starterText = serializeProject(createStarterProject());

test("opened documents: what is installed, which native call follows, and what is said", async () => {
  const map = createStarterMap();
  const cases = [
    { label: "native", doc: native(starterText), call: "activate_project_path", toast: "已打开 Plan.kmind", dirty: false },
    { label: "empty", doc: native(" \n\t", "Empty.kmind"), call: "activate_project_path", toast: "已新建 Empty.kmind", dirty: false },
    { label: "bare map", doc: native(JSON.stringify(map), "Map.kvmind"), call: "activate_project_path", toast: "已打开 Map.kvmind", dirty: false },
    { label: "no path", doc: native(starterText, "Plan.kmind", ""), call: null, toast: "已打开 Plan.kmind", dirty: false },
    {
      label: "cut off",
      // Cut right after the list of canvases closes.
      doc: native(starterText.slice(0, -1)),
      call: "new_project",
      toast: "文件末尾不完整，已恢复可读取内容，请另存为新文件",
      dirty: true,
    },
    {
      label: "xmind text",
      doc: { content: "[]", format: "xmind-json", name: "Book.xmind", path: "/docs/Book.xmind", bytes: null },
      call: "new_project",
      toast: "已导入 Book.xmind，可继续编辑",
      dirty: false,
    },
  ];
  for (const { label, doc, call, toast, dirty } of cases) {
    resetEditor();
    configureEditor({ setTimeout: () => 0, clearTimeout: () => {}, nextFrame: () => {} });
    desktop.calls.length = 0;
    page.toasts = [];
    queueSave();
    await flow.applyOpenedProject(doc);
    assert.deepEqual(desktop.names(), call ? [call] : [], label);
    if (call === "activate_project_path") assert.deepEqual(desktop.calls[0].request, { path: doc.path }, label);
    assert.deepEqual(page.toasts, [toast], label);
    assert.deepEqual([state.isDirty, state.documentRevision, state.currentProjectName], [dirty, 0, doc.name], label);
    // The map title follows the file name without marking the document changed.
    assert.equal(state.data.title, doc.name.replace(/\.\w+$/, ""), label);
    assert.equal(state.canvases[0].id, "canvas-1", label);
  }
});

test("a refused document leaves the editor, its changed flag and the save target alone", async () => {
  state.data.nodes.root.label = "我的工作";
  queueSave();
  const before = snapshot();
  const cases = [
    [native("[1, 2]"), "导图文件结构无效或内容不完整"],
    [native('{"version": 2, "canvases": [}'), "该导图文件内容已损坏，请让发送方重新保存后再发送"],
    [native('{"version": 2,'), "该导图文件内容已损坏或传输不完整，请让发送方重新保存后再发送"],
  ];
  for (const [doc, message] of cases) {
    await assert.rejects(flow.applyOpenedProject(doc), { message }, message);
  }
  assert.deepEqual(desktop.names(), [], "checked before any native call");
  // The native side refuses the target: the rejection is its plain text.
  desktop.answer("activate_project_path", refuse("该文件已在另一个窗口中打开"));
  await assert.rejects(flow.applyOpenedProject(native(starterText)), (error) => error === "该文件已在另一个窗口中打开");
  assert.deepEqual([snapshot(), state.isDirty], [before, true]);
});

test("an XMind workbook converts from its archive when one came with it", async () => {
  await flow.applyOpenedProject({ content: "<xml/>", format: "xmind-xml", name: "B.XMIND", path: "/B.XMIND", bytes: [80, 75, 3, 4] });
  assert.deepEqual(page.xmind.map(([kind]) => kind), ["archive"]);
  assert.ok(page.xmind[0][1] instanceof Uint8Array);
  assert.deepEqual([...page.xmind[0][1]], [80, 75, 3, 4]);
  page.xmind = [];
  await flow.applyOpenedProject({ content: "<xml/>", format: "xmind-xml", name: "B.xmind", path: "", bytes: null });
  assert.deepEqual(page.xmind, [["xml", "<xml/>"], ["strip"]]);
  assert.deepEqual(desktop.names(), ["new_project", "new_project"]);
});

test("Open: dialog first, then the prompt; failures are shown with the open's own text", async () => {
  desktop.answer("open_project", { canceled: true, content: "", format: "", name: "", path: "", bytes: null });
  await flow.openProject();
  assert.deepEqual([page.prompts, page.toasts], [0, []]);

  desktop.answer("open_project", { canceled: false, ...native(starterText) });
  promptAnswer = false;
  await flow.openProject();
  assert.deepEqual([page.prompts, desktop.names().includes("activate_project_path")], [1, false]);

  desktop.answer("open_project", refuse("不支持的导图文件格式"));
  await flow.openProject();
  desktop.answer("open_project", { canceled: false, ...native("[]") });
  promptAnswer = true;
  await flow.openProject();
  assert.deepEqual(page.toasts, ["无法读取这个导图文件", "导图文件结构无效或内容不完整"]);

  // A second Open while one runs does nothing.
  const dialog = held();
  desktop.answer("open_project", dialog);
  const running = flow.openProject();
  await flow.openProject();
  assert.equal(desktop.names().filter((name) => name === "open_project").length, 5);
  dialog.resolve({ canceled: true });
  await running;
  assert.equal(state.openProjectInFlight, false);
});

test("drops: the overlay follows the drag; the page refuses what it can tell, the native side the rest", async () => {
  flow.handleFileDrop({ type: "enter", paths: ["/a.kmind"] });
  flow.handleFileDrop({ type: "over" });
  flow.handleFileDrop({ type: "leave" });
  assert.deepEqual(page.overlay, [true, false]);

  flow.handleFileDrop({ type: "drop", paths: ["/a.kmind", "/b.kmind"] });
  flow.handleFileDrop({ type: "drop" });
  flow.handleFileDrop({ type: "drop", paths: ["/notes.txt"] });
  assert.deepEqual(page.toasts, ["一次只能拖入一个导图文件", "一次只能拖入一个导图文件", "仅支持 kmind、kvmind、tqmind 和 xmind 文件"]);
  assert.deepEqual(desktop.names(), []);

  desktop.answer("open_dropped_project", refuse("请拖入一个导图文件，不能拖入文件夹"));
  await flow.handleFileDrop({ type: "drop", paths: ["/x.kmind"] });
  assert.equal(page.toasts.at(-1), "请拖入一个导图文件，不能拖入文件夹");
  assert.equal(page.errors.at(-1)[0], "读取拖入文件失败");

  // Read, then refused by the prompt: nothing is installed.
  desktop.answer("open_dropped_project", native(starterText, "D.kmind"));
  promptAnswer = false;
  await flow.handleFileDrop({ type: "drop", paths: ["/docs/D.kmind"] });
  assert.equal(state.currentProjectName, "");
  promptAnswer = true;
  const reading = held();
  desktop.answer("open_dropped_project", reading);
  const running = flow.handleFileDrop({ type: "drop", paths: ["/docs/D.kmind"] });
  assert.equal(flow.handleFileDrop({ type: "drop", paths: ["/docs/E.kmind"] }), undefined, "ignored while one runs");
  reading.resolve(native(starterText, "D.kmind"));
  await running;
  assert.deepEqual(desktop.calls.at(-1), { name: "activate_project_path", request: { path: "/docs/D.kmind" } });
  assert.equal(state.currentProjectName, "D.kmind");
  assert.equal(desktop.names().filter((name) => name === "open_dropped_project").length, 3);
});

test("a refused start-up document is shown as a message and never rejects", async () => {
  await flow.openStartupDocument(native("{}", "Start.kmind"));
  assert.deepEqual(page.toasts, ["导图文件结构无效或内容不完整"]);
  assert.equal(state.currentProjectName, "");
  desktop.answer("activate_project_path", refuse("poisoned lock: another task failed inside"));
  await flow.openStartupDocument(native(starterText, "Start.kmind"));
  assert.equal(page.toasts.at(-1), "无法读取这个导图文件");
  desktop.answer("activate_project_path", null);
  await flow.openStartupDocument(native(starterText, "Start.kmind"));
  page.frames.splice(0).forEach((callback) => callback());
  assert.equal(page.after, 2, "once from the open, once from the start-up handler");
  await flush();
});

test("a topic with an unknown member nested 50,000 deep opens, and is said at once to be too large to save", async () => {
  const project = createStarterProject();
  const map = project.canvases[0].map;
  map.nodes[map.rootId].extra = "DEEP";
  // Built as text: the engine's own writer cannot go that deep. Written compactly the file
  // is small; with the save's indentation it passes 128 MiB.
  const text = JSON.stringify(project).replace('"DEEP"', '{"deeper":'.repeat(50000) + "{}" + "}".repeat(50000));
  assert.ok(text.length < 1024 * 1024);
  await flow.applyOpenedProject(native(text, "Deep.kmind"));
  assert.deepEqual(desktop.names(), ["activate_project_path"]);
  assert.deepEqual(page.toasts, ["这个导图保存后远超过 128 MB，当前无法保存。请删除部分主题或画布后再保存"]);
  assert.equal(state.currentProjectName, "Deep.kmind");
});

test("an open shows the busy state: a large document at once, painted before it is parsed; a slow one after half a second", async () => {
  const events = [];
  const slowBridge = (ms) => ({
    ...desktop.bridge,
    activateProjectPath: (path) => new Promise((resolve) => setTimeout(() => resolve(desktop.bridge.activateProjectPath(path)), ms)),
  });
  let bridge = desktop.bridge;
  const busyFlow = createOpenFlow({
    desktop: () => bridge,
    xmind: {},
    confirmSafeToReplace: async () => (events.push(["prompt"]), true),
    showToast: (text) => events.push(["toast", text]),
    setBusy: (busy) => events.push(["busy", busy]),
    afterPaint: async () => events.push(["paint"]),
    nextFrame: () => {},
    logError: () => {},
  });
  const large = createStarterProject();
  large.canvases[0].map.nodes[large.canvases[0].map.rootId].note = "长".repeat(9 * 1024 * 1024);
  await busyFlow.applyOpenedProject(native(serializeProject(large), "Large.kmind"));
  assert.deepEqual(events, [["busy", true], ["paint"], ["toast", "已打开 Large.kmind"], ["busy", false]]);

  events.length = 0;
  await busyFlow.applyOpenedProject(native(starterText));
  assert.deepEqual(events, [["toast", "已打开 Plan.kmind"]], "a quick open shows nothing");

  events.length = 0;
  bridge = slowBridge(700);
  await busyFlow.applyOpenedProject(native(starterText));
  assert.deepEqual(events, [["busy", true], ["toast", "已打开 Plan.kmind"], ["busy", false]]);

  // A drop has no dialog: a slow read is the open's own time, over before the prompt.
  events.length = 0;
  bridge = {
    ...desktop.bridge,
    openDroppedProject: () => new Promise((resolve) => setTimeout(() => resolve(native(starterText)), 700)),
  };
  await busyFlow.handleFileDrop({ type: "drop", paths: ["/docs/Plan.kmind"] });
  assert.deepEqual(events, [["busy", true], ["busy", false], ["prompt"], ["toast", "已打开 Plan.kmind"]]);

  // Refused all the same: the busy state ends with it.
  events.length = 0;
  await assert.rejects(busyFlow.applyOpenedProject(native("长".repeat(9 * 1024 * 1024), "Broken.kmind")));
  assert.deepEqual(events, [["busy", true], ["paint"], ["busy", false]]);
});

test("an opened document is drawn once, its title already taken from the file name", async () => {
  const drawn = [];
  configureEditor({ render: (editor) => drawn.push([editor.data.title, editor.isDirty]) });
  for (const doc of [native(starterText, "季度计划.kmind"), { content: "[]", format: "xmind-json", name: "工作簿副本.xmind", path: "", bytes: null }]) {
    drawn.length = 0;
    await flow.applyOpenedProject(doc);
    assert.deepEqual(drawn, [[doc.name.replace(/\.\w+$/, ""), false]], doc.name);
    assert.equal(state.canvases[0].map.title, state.data.title);
  }
});

test("a large document chosen or dropped is painted busy before the work, and busy ends however the open ends", async () => {
  const busy = [];
  const large = createStarterProject();
  large.canvases[0].map.nodes.root.note = "备注".repeat(150000);
  const text = serializeProject(large);
  const busyFlow = createOpenFlow({
    desktop: () => desktop.bridge,
    xmind: {},
    confirmSafeToReplace: async () => (busy.push("prompt"), true),
    showToast: (message) => busy.push(message),
    setBusy: (on) => busy.push(on),
    afterPaint: async () => busy.push("painted"),
    nextFrame: () => {},
    logError: () => {},
  });
  desktop.answer("open_project", { canceled: false, ...native(text, "大.kmind") });
  await busyFlow.openProject();
  assert.deepEqual(busy, ["prompt", true, "painted", "已打开 大.kmind", false]);
  assert.equal(state.data.nodes.root.note.length, 300000);

  busy.length = 0;
  desktop.answer("open_dropped_project", native(`${text.slice(0, -2)},`, "坏.kmind"));
  await busyFlow.handleFileDrop({ type: "drop", paths: ["/docs/坏.kmind"] });
  assert.deepEqual(busy, ["prompt", true, "painted", false, "该导图文件内容已损坏或传输不完整，请让发送方重新保存后再发送"]);

  // A small one, and the start-up document, go straight on.
  busy.length = 0;
  desktop.answer("open_project", { canceled: false, ...native(starterText, "小.kmind") });
  await busyFlow.openProject();
  await busyFlow.openStartupDocument(native(text, "大.kmind"));
  assert.deepEqual(busy, ["prompt", "已打开 小.kmind", "已打开 大.kmind"]);
});
