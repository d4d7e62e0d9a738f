import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { serializeProject } from "../../ui/model/payload.js";
import { TooLargeToSave, createSavedForm } from "../../ui/model/saved-form.js";

const messy = () => JSON.parse(readFileSync(new URL("../fixtures/messy-project.kmind", import.meta.url), "utf8"));

function multiCanvasProject() {
  const canvases = [];
  for (let c = 0; c < 4; c += 1) {
    const nodes = { r: { id: "r", parentId: null, label: `画布 ${c}`, children: ["a"] } };
    nodes.a = { id: "a", parentId: "r", label: "line\nbreak \"q\" \\ \u0007 🙂 \ud800", children: [], image: { src: `data:image/png;base64,${"iVBO".repeat(50)}${c}`, width: 20, height: 14 } };
    canvases.push({ id: `c${c}`, name: `画布 ${c}`, viewport: { x: 1.5, y: -0, scale: 1 }, map: { version: 1, title: "大", rootId: "r", nodes, summaries: [] } });
  }
  return { version: 2, activeCanvasId: "c0", canvases };
}

// Counts the texts serialised, so a test can tell which canvases were built again.
function countingForm() {
  const encoder = new TextEncoder();
  const form = { built: 0 };
  const { parts, forget } = createSavedForm({
    encode: (text) => {
      form.built += 1;
      return encoder.encode(text);
    },
  });
  form.bytes = (project) => {
    form.built = 0;
    const { parts: pieces, size } = parts(project);
    const joined = Buffer.concat(pieces.map((piece) => Buffer.from(piece.buffer, piece.byteOffset, piece.length)));
    assert.equal(joined.length, size);
    return joined;
  };
  form.forget = forget;
  return form;
}

const expected = (project) => Buffer.from(serializeProject(project), "utf8");

test("the kept form is byte for byte the writer's, across edits on several canvases", () => {
  const form = countingForm();
  const project = multiCanvasProject();
  assert.deepEqual(form.bytes(project), expected(project));
  // Head, tail, separator and four canvases.
  assert.equal(form.built, 7);

  // Each step edits in place, as the editor does, and says how many canvases it touched;
  // the frame around the list (head and tail) is always built.
  const steps = [
    ["nothing changed", () => {}, 0],
    ["label on canvas 1", (p) => { p.canvases[1].map.nodes.a.label = "新"; }, 1],
    ["picture on canvas 3 and title on canvas 2", (p) => {
      p.canvases[3].map.nodes.a.image.src += "AAAA";
      p.canvases[2].map.title = "标题";
    }, 2],
    ["canvas renamed", (p) => { p.canvases[0].name = "改名"; }, 1],
    ["canvas switch (only the frame)", (p) => { p.activeCanvasId = "c2"; }, 0],
    ["viewport moved", (p) => { p.canvases[2].viewport = { x: 3, y: 4, scale: 2 }; }, 1],
    ["topic added", (p) => {
      const nodes = p.canvases[1].map.nodes;
      nodes.b = { id: "b", parentId: "r", label: "b", children: [] };
      nodes.r.children.push("b");
    }, 1],
    ["member order changed", (p) => {
      const node = p.canvases[1].map.nodes.b;
      delete node.id;
      node.id = "b";
    }, 1],
    ["a non-finite number is left out", (p) => { p.canvases[3].viewport.x = Infinity; }, 1],
    ["map replaced by an equal copy (undo)", (p) => { p.canvases[2].map = JSON.parse(JSON.stringify(p.canvases[2].map)); }, 0],
    ["canvases reordered", (p) => { p.canvases.reverse(); }, 0],
    ["canvas removed", (p) => { p.canvases.splice(1, 1); }, 0],
    ["canvas copied", (p) => { p.canvases.push(JSON.parse(JSON.stringify(p.canvases[0]))); }, 1],
  ];
  for (const [name, edit, touched] of steps) {
    edit(project);
    assert.deepEqual(form.bytes(project), expected(project), name);
    assert.equal(form.built, 2 + touched, name);
  }
});

test("odd documents are written as the writer writes them", () => {
  const form = countingForm();
  const single = multiCanvasProject();
  single.canvases.length = 1;
  const values = [
    messy(),
    single,
    { version: 2, canvases: [] },
    { canvases: [multiCanvasProject().canvases[0], null], after: "x" },
    { canvases: "not a list" },
    { canvases: [{}, { map: { nodes: {} }, list: [], deep: [[[]], [{}]] }] },
    { before: { canvases: "nested is not the frame" }, canvases: multiCanvasProject().canvases },
  ];
  for (const value of values) {
    assert.deepEqual(form.bytes(value), expected(value), JSON.stringify(value).slice(0, 80));
    assert.deepEqual(form.bytes(value), expected(value), "again, from the kept form");
  }
});

test("a form past the limit is refused before it is built", () => {
  const { parts } = createSavedForm();
  const project = multiCanvasProject();
  const size = expected(project).length;
  assert.equal(parts(project, size).size, size);
  for (const limit of [size - 1, 10]) {
    assert.throws(() => parts(project, limit), (error) => error instanceof TooLargeToSave && error.size > limit);
  }
  // Also when the canvases come from the kept form.
  assert.throws(() => parts(project, size - 1), TooLargeToSave);
});

test("the bridge hands the parts to a shell that takes them, the text to any other", async () => {
  const { createDesktopApp } = await import("../../ui/shell/desktop-app.js");
  const project = multiCanvasProject();
  const saved = createSavedForm().parts(project);
  for (const takesTextParts of [true, false]) {
    const calls = [];
    const shell = { takesTextParts, invoke: async (name, args) => calls.push([name, args]) && { canceled: true }, listen: async () => () => {} };
    await createDesktopApp(shell).saveProject({ content: saved, suggestedName: "a.kmind", saveAs: false, renameCurrent: false });
    const [[name, args]] = calls;
    assert.equal(name, "save_project");
    if (takesTextParts) assert.equal(args.content, saved.parts);
    else assert.equal(args.content, serializeProject(project));
    assert.equal(args.suggestedName, "a.kmind");
  }
});
