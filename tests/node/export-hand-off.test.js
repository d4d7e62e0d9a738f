// The editable export and the hand-off to save_export: names, content, and what opening
// the written file does with the open document and the save target.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { applyImportedProject, configureEditor, resetEditor, state } from "../../ui/editor/state.js";
import { editableExport, exportEditableProject } from "../../ui/export/editable.js";
import { OPEN_EXPORTED_FAILED_MESSAGE, createExportHandOff } from "../../ui/export/hand-off.js";

const map = (title, label) => ({ version: 1, title, rootId: "r", nodes: { r: { id: "r", parentId: null, label, children: [] } } });
const twoCanvases = (title = "季度计划") => ({
  version: 2,
  activeCanvasId: "b",
  canvases: [
    { id: "a", name: "画布 1", map: map(title, "一") },
    { id: "b", name: "画布 2", map: map(title, "二"), viewport: { x: 1, y: 2, scale: 1.5 } },
  ],
});

beforeEach(() => {
  resetEditor();
  configureEditor({ nextFrame: () => {}, setTimeout: () => 1, clearTimeout: () => {} });
});

test("editable export names and content", () => {
  const table = [
    ["季度计划", "current", "季度计划-画布 2.kmind"],
    ["季度计划", "all", "季度计划-全部画布.kmind"],
    ["", "all", "思维导图-全部画布.kmind"],
    ["A/B?", "current", "A-B--画布 2.kmind"],
  ];
  for (const [title, scope, name] of table) {
    applyImportedProject(twoCanvases(title), "x.kmind");
    assert.equal(editableExport(scope).name, name, `${title} ${scope}`);
  }
  applyImportedProject(twoCanvases(), "x.kmind");
  state.transform = { x: 7, y: 8, scale: 1.25 };
  const current = JSON.parse(editableExport("current").text);
  assert.deepEqual([current.version, current.activeCanvasId, current.canvases.length], [2, "b", 1]);
  assert.deepEqual(current.canvases[0].viewport, { x: 7, y: 8, scale: 1.25 }, "the live view is written back first");
  assert.equal(JSON.parse(editableExport("all").text).canvases.length, 2);
  assert.match(editableExport("current").text, /^\{\n  "version": 2,/, "the saved text form");
});

// A bridge that answers from a table and records calls.
function fakeDesktop(answers) {
  const calls = [];
  const desktop = {};
  for (const name of ["saveExport", "openProjectPath", "activateProjectPath"]) {
    desktop[name] = async (arg) => {
      calls.push([name, arg]);
      const answer = answers[name];
      if (answer instanceof Error) throw answer.message; // native refusals are plain strings
      return typeof answer === "function" ? answer(arg) : answer;
    };
  }
  return { desktop: () => desktop, calls };
}

const written = (path) => ({ canceled: false, skipped: false, name: path.split("/").pop(), path });
const exportedDocument = JSON.stringify({ version: 2, activeCanvasId: "b", canvases: [{ id: "b", name: "画布 2", map: map("季度计划", "二") }] });

test("downloadBlob hands the bytes over and opens the written document as the document", async () => {
  applyImportedProject(twoCanvases(), "x.kmind");
  const { desktop, calls } = fakeDesktop({
    saveExport: written("/d/e.kmind"),
    openProjectPath: { canceled: false, content: exportedDocument, format: "json", name: "e.kmind", path: "/d/e.kmind" },
    activateProjectPath: null,
  });
  const handOff = createExportHandOff({ desktop, logError: () => {} });
  assert.equal(await exportEditableProject("current", handOff.downloadBlob), true);
  const [name, request] = calls[0];
  assert.equal(name, "saveExport");
  assert.ok(request.bytes instanceof Uint8Array, "bytes, not a list of numbers");
  assert.equal(request.suggestedName, "季度计划-画布 2.kmind");
  assert.deepEqual(calls.slice(1), [["openProjectPath", "/d/e.kmind"], ["activateProjectPath", "/d/e.kmind"]]);
  assert.deepEqual([state.canvases.length, state.currentProjectName, state.isDirty], [1, "e.kmind", false]);
});

test("downloadBlob: cancel, refusals and files that cannot be opened", async () => {
  const cases = [
    { name: "cancel", answers: { saveExport: { canceled: true, skipped: false, name: "", path: "" } }, result: false, calls: 1 },
    { name: "native write refused", answers: { saveExport: new Error("磁盘已满") }, rejects: "磁盘已满", calls: 1 },
    {
      name: "a PNG under a document name",
      answers: { saveExport: written("/d/p.kmind"), openProjectPath: new Error("stream did not contain valid UTF-8") },
      rejects: OPEN_EXPORTED_FAILED_MESSAGE,
      calls: 2,
    },
    {
      name: "not a document",
      answers: { saveExport: written("/d/p.kmind"), openProjectPath: { content: "[1]", name: "p.kmind" } },
      rejects: OPEN_EXPORTED_FAILED_MESSAGE,
      calls: 2,
    },
    {
      name: "activation refused",
      answers: { saveExport: written("/d/p.kmind"), openProjectPath: { content: exportedDocument, name: "p.kmind" }, activateProjectPath: new Error("该文件已在另一个窗口中打开") },
      rejects: OPEN_EXPORTED_FAILED_MESSAGE,
      calls: 3,
    },
    // Other files go to their system program; until that command exists they stay unopened.
    { name: "another kind of file", answers: { saveExport: written("/d/p.png") }, rejects: OPEN_EXPORTED_FAILED_MESSAGE, calls: 1 },
  ];
  for (const c of cases) {
    applyImportedProject(twoCanvases(), "x.kmind");
    const { desktop, calls } = fakeDesktop(c.answers);
    const handOff = createExportHandOff({ desktop, logError: () => {} });
    const run = handOff.downloadBlob("a.kmind", new Blob(["{}"]));
    if (c.rejects) await assert.rejects(run, (error) => (error.message ?? error) === c.rejects, c.name);
    else assert.equal(await run, c.result, c.name);
    assert.equal(calls.length, c.calls, c.name);
    assert.deepEqual([state.canvases.length, state.currentProjectName], [2, "x.kmind"], `${c.name}: the document stays`);
  }
});

test("the unsaved-changes prompt decides before the save target moves", async () => {
  for (const answer of [false, true]) {
    applyImportedProject(twoCanvases(), "x.kmind");
    const { desktop, calls } = fakeDesktop({
      saveExport: written("/d/e.kmind"),
      openProjectPath: { content: exportedDocument, name: "e.kmind" },
      activateProjectPath: null,
    });
    let asked = 0;
    const handOff = createExportHandOff({ desktop, confirmSafeToReplace: async () => (asked += 1, answer) });
    assert.equal(await handOff.downloadBlob("e.kmind", new Blob(["{}"])), true, "the file is written either way");
    assert.equal(asked, 1);
    assert.equal(calls.some(([name]) => name === "activateProjectPath"), answer);
    assert.equal(state.canvases.length, answer ? 1 : 2);
  }
});

test("only a whole-project file built at the document's current revision replaces it without asking", async () => {
  const cases = [
    ["the whole project, unchanged since it was built", (handOff) => exportEditableProject("all", handOff.downloadBlob), 0],
    ["the whole project, changed while it was written", (handOff) =>
      exportEditableProject("all", (name, blob, options) => {
        state.documentRevision += 1;
        return handOff.downloadBlob(name, blob, options);
      }), 1],
    ["the current canvas alone", (handOff) => exportEditableProject("current", handOff.downloadBlob), 1],
  ];
  for (const [name, run, prompts] of cases) {
    applyImportedProject(twoCanvases(), "x.kmind");
    state.documentRevision = 3;
    state.isDirty = true;
    const { desktop } = fakeDesktop({
      saveExport: written("/d/e.kmind"),
      openProjectPath: { content: exportedDocument, name: "e.kmind" },
      activateProjectPath: null,
    });
    let asked = 0;
    const handOff = createExportHandOff({ desktop, confirmSafeToReplace: async () => ((asked += 1), true) });
    const result = await run(handOff);
    assert.deepEqual([result, asked, state.currentProjectName], [true, prompts, "e.kmind"], name);
  }
});

test("the other-file branch calls the system-program seam when it is given", async () => {
  const opened = [];
  const { desktop } = fakeDesktop({ saveExport: written("/d/p.png") });
  const handOff = createExportHandOff({ desktop, openInSystemProgram: async (path) => opened.push(path) });
  assert.equal(await handOff.downloadBlob("p.png", new Blob([new Uint8Array([1])])), true);
  assert.deepEqual(opened, ["/d/p.png"]);
  assert.equal(await handOff.openExportedFile(""), false);
});

test("a save from the prompt that wrote over the exported file: what is on disk then opens", async () => {
  applyImportedProject(twoCanvases(), "e.kmind");
  state.isDirty = true;
  const onDisk = [exportedDocument, JSON.stringify(twoCanvases())];
  const { desktop, calls } = fakeDesktop({
    saveExport: written("/d/e.kmind"),
    openProjectPath: () => ({ content: onDisk.shift(), name: "e.kmind" }),
    activateProjectPath: null,
  });
  const saveFromPrompt = async () => ((state.isDirty = false), true);
  const handOff = createExportHandOff({ desktop, confirmSafeToReplace: saveFromPrompt });
  assert.equal(await handOff.downloadBlob("e.kmind", new Blob(["{}"])), true);
  assert.equal(calls.filter(([name]) => name === "openProjectPath").length, 2);
  assert.equal(state.canvases.length, 2, "the editor shows the file as the save left it");
});

test("an editable export past the 128 MB document limit is refused before anything is handed over", async () => {
  const big = twoCanvases();
  // The other canvas carries the weight: the current-canvas export still fits.
  big.canvases[0].map.nodes.r.note = "长".repeat(45 * 1024 * 1024);
  applyImportedProject(big, "x.kmind");
  let handed = 0;
  const downloadBlob = async () => {
    handed += 1;
    return true;
  };
  await assert.rejects(async () => exportEditableProject("all", downloadBlob), { message: /^导图内容超过 128 MB，无法安全保存/ });
  assert.equal(handed, 0);
  assert.equal(await exportEditableProject("current", downloadBlob), true);
  assert.equal(handed, 1);
});
