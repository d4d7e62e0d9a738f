import { test } from "node:test";
import assert from "node:assert/strict";
import {
  createStarterProject,
  ensureProjectContentSize,
  MAX_PROJECT_FILE_BYTES,
  projectTitleFromFileName,
  serializeProject,
  utf8ByteLength,
} from "../../ui/model/model.js";
import { applyImportedProject, projectPayload, resetEditor, state } from "../../ui/editor/state.js";
import { fixtureText } from "./model-helpers.js";

// Open a document text the way the editor does and write it back.
function openAndSave(text) {
  applyImportedProject(JSON.parse(text), "doc.kmind");
  return serializeProject(projectPayload());
}

test("the writer's layout: two spaces, record order, escapes, no final line break", () => {
  const text = serializeProject({
    version: 2,
    empty: {},
    list: [],
    label: "中文 \"引号\" \\ 行\n末\t\u0001",
    numbers: [1.5, 2, -37.25, 0.1 + 0.2, 1e21],
    nested: { b: 1, a: [true, null] },
    gone: undefined,
    infinite: Infinity,
  });
  assert.equal(
    text,
    [
      "{",
      '  "version": 2,',
      '  "empty": {},',
      '  "list": [],',
      '  "label": "中文 \\"引号\\" \\\\ 行\\n末\\t\\u0001",',
      '  "numbers": [',
      "    1.5,",
      "    2,",
      "    -37.25,",
      "    0.30000000000000004,",
      "    1e+21",
      "  ],",
      '  "nested": {',
      '    "b": 1,',
      '    "a": [',
      "      true,",
      "      null",
      "    ]",
      "  }",
      "}",
    ].join("\n"),
  );
});

test("open, save, open, save gives identical bytes", () => {
  for (const [name, text] of [
    ["starter", serializeProject(createStarterProject())],
    ["messy fixture", fixtureText("messy-project.kmind")],
  ]) {
    resetEditor();
    const first = openAndSave(text);
    const second = openAndSave(first);
    assert.equal(second, first, name);
    assert.equal(openAndSave(second), first, name);
  }
});

test("a new document saved at once holds the starter map unchanged and its viewport", () => {
  resetEditor();
  const saved = JSON.parse(serializeProject(projectPayload()));
  const expected = createStarterProject();
  expected.canvases[0].viewport = { x: 180, y: 120, scale: 1 };
  assert.deepEqual(saved, expected);
  assert.deepEqual(Object.keys(saved.canvases[0]), ["id", "name", "map", "viewport"]);
});

test("what an opened document writes: extras kept in canvases, maps and topics, dropped from the project", () => {
  resetEditor();
  const saved = JSON.parse(openAndSave(fixtureText("messy-project.kmind")));
  assert.deepEqual(Object.keys(saved), ["version", "activeCanvasId", "canvases"]);
  assert.equal(saved.canvases[0].tabColor, "#fff");
  assert.equal(saved.canvases[0].map.nodes.r.keepMe, "yes");
  assert.equal("viewport" in saved.canvases[1], false, "a canvas not shown and without a valid viewport has none");
  assert.equal("width" in saved.canvases[0].map.summaries[1], false);
  assert.equal("image" in saved.canvases[0].map.nodes.c, false);
  assert.equal("templateId" in saved.canvases[1].map, false);
});

test("a bare map opens as a one-canvas document", () => {
  resetEditor();
  const map = createStarterProject().canvases[0].map;
  const project = applyImportedProject(map, "bare.kmind");
  assert.deepEqual(project.canvases.map((c) => [c.id, c.name]), [["canvas-1", "画布 1"]]);
  assert.equal(project.activeCanvasId, "canvas-1");
  assert.equal(state.data, map);
});

test("UTF-8 size: counted in bytes, not characters", () => {
  const cases = [
    ["", 0],
    ["abc", 3],
    ["é", 2],
    ["中文", 6],
    ["😀", 4],
    ["a😀中", 8],
    ["\ud800", 3],
    ["\udc00x", 4],
    ["\ud83d😀", 7],
  ];
  const encoder = new TextEncoder();
  for (const [text, bytes] of cases) {
    assert.equal(utf8ByteLength(text), bytes, JSON.stringify(text));
    assert.equal(encoder.encode(text).length, bytes, `encoder agrees on ${JSON.stringify(text)}`);
  }
  assert.doesNotThrow(() => ensureProjectContentSize("中".repeat(4), 12));
  assert.throws(() => ensureProjectContentSize("中".repeat(4) + "a", 12), { message: "导图内容超过 128 MB，无法安全保存。请删除部分大图片后重试" });
  assert.doesNotThrow(() => ensureProjectContentSize("😀😀😀", 12));
});

test("the 128 MiB limit: exactly the limit passes, one byte more fails", () => {
  const exact = "中".repeat(MAX_PROJECT_FILE_BYTES / 4) + "a".repeat(MAX_PROJECT_FILE_BYTES / 4);
  assert.doesNotThrow(() => ensureProjectContentSize(exact));
  assert.throws(() => ensureProjectContentSize(`${exact}a`), /128 MB/);
});

test("projectTitleFromFileName", () => {
  const cases = [
    ["C:\\docs\\Plan.KMIND", "Plan"],
    ["a.kmind.kmind", "a.kmind"],
    ["  x.json  ", "x.json"],
    ["/home/u/计划.xmind", "计划"],
    ["dir/sub\\name.TqMind ", "name"],
    ["x.kvmind", "x"],
    ["  spaced .kmind", "spaced"],
    ["archive.zip", "archive.zip"],
    ["folder/", ""],
    [".kmind", ""],
    ["", ""],
    [undefined, ""],
    [null, ""],
  ];
  for (const [input, expected] of cases) assert.equal(projectTitleFromFileName(input), expected, String(input));
});
