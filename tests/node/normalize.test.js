import { test } from "node:test";
import assert from "node:assert/strict";
import {
  createStarterMap,
  isValidProject,
  normalizeMap,
  normalizeNodeImage,
  normalizeProject,
  normalizeViewport,
  serializeProject,
} from "../../ui/model/model.js";
import { fixtureText, mapFromOutline } from "./model-helpers.js";

const messy = () => JSON.parse(fixtureText("messy-project.kmind"));
const normalizedMessy = () => normalizeProject(messy());

test("the messy fixture is a valid project and repairs as expected", () => {
  const raw = messy();
  assert.ok(isValidProject(raw));
  const project = normalizeProject(raw);
  assert.equal(project, raw, "repaired in place");
  const [c1, c2, c3] = project.canvases;
  assert.equal(project.activeCanvasId, "c1");
  assert.deepEqual([c1.name, c2.name, c3.name], ["画布 1", "一个非常长的画布名称超过了二十四个字符的限制而且", "画布 3"]);
  assert.deepEqual(c1.viewport, { x: 100000, y: 12, scale: 2 });
  assert.equal("viewport" in c2, false);
  assert.equal(c1.tabColor, "#fff", "unknown canvas member survives");

  const map = c1.map;
  assert.deepEqual(
    [map.palette, map.lineStyle, map.lineWidth, map.lineColor, map.templateRevision],
    ["timeless", "curve", 1.5, "#aabbcc", 9],
  );
  assert.deepEqual(map.extraMapField, { keep: [1, 2] }, "unknown map member survives, its Infinity dropped");
  const { r, a, b, b1, f, c } = map.nodes;
  assert.equal(r.keepMe, "yes");
  assert.equal("extraNode" in r, false);
  assert.deepEqual([r.collapsed, r.collapsedSides], [false, { left: true, right: true }]);
  assert.deepEqual([r.fillColor, r.textColor, r.bold], ["#ffffff", "#111820", true]);
  assert.equal(r.label, "中心\n主题 <script>alert(1)</script>", "labels stay text, untouched");
  assert.deepEqual(
    [a.fontSize, a.width, a.fillColor, a.bold, a.side, a.textColor, a.shape],
    [20, 44, "#3f51b5", false, "right", "#111820", "default"],
  );
  assert.deepEqual(a.markers, [
    { group: "priority", id: "1", symbol: "1234", color: "#68717c", label: "优先级一" },
    { group: "", id: "", symbol: "", color: "#68717c", label: "" },
  ]);
  assert.deepEqual(a.image, { src: "data:image/png;base64,iVBORw0KGgo=", type: "image/png", name: "pic", width: 301, height: 140 });
  assert.deepEqual(
    [b.side, b.shape, "textAlign" in b, b.fontSize, b.width, "borderColor" in b, "image" in b, b.note, b.link],
    ["left", "default", false, 72, 720, false, false, "", "42"],
  );
  assert.deepEqual([("width" in b1), ("fontSize" in b1), b1.borderColor], [false, false, ""]);
  assert.deepEqual(b1.image, { src: "data:IMAGE/PNG;base64,AAAA", type: "image/png", name: "abc.png", width: 220, height: 51 });
  assert.deepEqual([f.freePosition, f.side], [{ x: 0, y: 30 }, "right"]);
  assert.deepEqual([c.side, c.textColor], ["left", "#abcdef"]);

  assert.deepEqual(map.summaries, [
    { id: "s1", label: "概要", color: "#aabbcc", parentSummaryId: null, offsetX: 0, offsetY: 4, width: 58, nodeIds: ["a"] },
    { id: "summary-2", label: "false", color: "#aabbcc", parentSummaryId: null, offsetX: 0, offsetY: 0, nodeIds: ["b"] },
    { id: "summary-3-2", label: "", color: "#aabbcc", parentSummaryId: null, offsetX: 0, offsetY: 0, nodeIds: ["c"] },
    { id: "summary-3", label: "子", color: "#aabbcc", parentSummaryId: "s1", offsetX: 0, offsetY: 0, nodeIds: [] },
    { id: "self", label: "概要", color: "#aabbcc", parentSummaryId: null, offsetX: 0, offsetY: 0, nodeIds: ["c"] },
  ]);

  const second = c2.map;
  assert.equal(second.templateRevision, "abc", "a revision that is no number is left alone");
  assert.equal("templateId" in second && "templateEdited" in second, false);
  assert.deepEqual([second.lineWidth, second.nodes.r2.collapsed], [2.2, true]);
  assert.deepEqual([second.nodes.r2.fillColor, second.nodes.r2.textColor], ["#e97870", "#111820"]);
  assert.equal(second.nodes.k.fillColor, "#aab2ad");
});

test("normalisation is idempotent and writes no non-finite number as null", () => {
  const once = serializeProject(normalizedMessy());
  const twice = serializeProject(normalizeProject(JSON.parse(once)));
  assert.equal(twice, once);
  const nulls = once.match(/: null/g) || [];
  // Only the central topics' parentId and summaries' parentSummaryId are null.
  assert.equal(nulls.length, 3 + 4);
});

test("template migration by revision", () => {
  const cases = [
    // revision, lineWidth before, lineWidth after
    [8, 2.2, 2.2],
    [7, 2.2, 1.5],
    [undefined, 2.2, 1.5],
    ["", 2.2, 1.5],
    [9, 2.2, 2.2],
  ];
  for (const [revision, before, after] of cases) {
    const map = mapFromOutline("r bold=true\n  a bold=true", { templateRevision: revision, lineWidth: before });
    normalizeMap(map);
    assert.deepEqual(
      [map.lineWidth, map.templateRevision, map.nodes.r.bold, map.nodes.a.bold],
      [after, 9, true, revision === 9 ? true : false],
      `revision ${revision}`,
    );
  }
  const classic = mapFromOutline('r\n  a color="graphite" fillColor="#ffffff"', { templateId: "classic-balanced", templateRevision: 5 });
  assert.equal(normalizeMap(classic).nodes.a.fillColor, "#eceeef");
});

test("classic maps show the template's central topic until edited", () => {
  const style = { color: "blue", fillColor: "#123456", textColor: "#abcdef" };
  const fresh = normalizeMap({ ...mapFromOutline("r"), templateId: "classic-balanced", templateEdited: false });
  Object.assign(fresh.nodes.r, style);
  normalizeMap(fresh);
  assert.deepEqual([fresh.nodes.r.color, fresh.nodes.r.fillColor, fresh.nodes.r.textColor], ["red", "#ff4d4f", "#ffffff"]);
  const edited = mapFromOutline("r", { templateId: "classic-balanced", templateEdited: true });
  Object.assign(edited.nodes.r, style);
  normalizeMap(edited);
  assert.deepEqual([edited.nodes.r.color, edited.nodes.r.fillColor, edited.nodes.r.textColor], ["blue", "#123456", "#abcdef"]);
});

test("topic members are brought into range", () => {
  // member, value on a main branch, expected (undefined: removed)
  const cases = [
    ["fontSize", "20", 20],
    ["fontSize", 100, 72],
    ["fontSize", 4, 8],
    ["fontSize", 12.5, 12.5],
    ["fontSize", null, 8],
    ["fontSize", "big", undefined],
    ["fontSize", "0x10", undefined],
    ["width", 20, 44],
    ["width", 900, 720],
    ["width", 99.5, 99.5],
    ["width", 0, undefined],
    ["width", "wide", undefined],
    ["width", -5, undefined],
    ["shape", "pill", "pill"],
    ["shape", "hexagon", "default"],
    ["textAlign", "center", "center"],
    ["textAlign", "justify", undefined],
    ["color", "amber", "amber"],
    ["color", "custom", "custom"],
    ["color", "pink", "graphite"],
    ["fillColor", "FFF", "#ffffff"],
    ["fillColor", "nope", "#eceeef"],
    ["textColor", "", "#111820"],
    ["borderColor", "#ABC", "#aabbcc"],
    ["borderColor", "nope", undefined],
    ["borderColor", "", ""],
    ["note", 0, ""],
    ["note", false, ""],
    ["note", 12, "12"],
    ["link", { href: "x" }, ""],
    ["side", "up", "right"],
  ];
  for (const [member, value, expected] of cases) {
    const map = mapFromOutline("r\n  a\n    g", { templateRevision: 9 });
    map.nodes.a[member] = value;
    normalizeMap(map);
    assert.deepEqual(map.nodes.a[member], expected, `${member} ${JSON.stringify(value)}`);
    if (expected === undefined) assert.equal(member in map.nodes.a, false, `${member} removed`);
  }
  const widths = mapFromOutline("r width=20\n  a\n    g width=20");
  normalizeMap(widths);
  assert.deepEqual([widths.nodes.r.width, widths.nodes.g.width], [150, 30]);
  const markers = mapFromOutline("r");
  markers.nodes.r.markers = Array.from({ length: 20 }, (_, i) => ({ id: i, label: "名".repeat(90), symbol: "😀😀😀" }));
  normalizeMap(markers);
  assert.equal(markers.nodes.r.markers.length, 16);
  assert.equal(markers.nodes.r.markers[0].label.length, 80);
  assert.equal(markers.nodes.r.markers[0].symbol, "😀😀", "a cut never splits a surrogate pair");
});

test("sides: balanced collapse, alternating by position, free topics counted", () => {
  const map = mapFromOutline("r collapsed=true\n  a\n  f free=true\n  b side=left\n  c\n  d");
  normalizeMap(map);
  assert.deepEqual(["a", "f", "b", "c", "d"].map((id) => map.nodes[id].side), ["right", "left", "left", "left", "right"]);
  assert.deepEqual([map.nodes.r.collapsed, map.nodes.r.collapsedSides], [false, { left: true, right: true }]);
  const right = mapFromOutline("r collapsed=true\n  a", { layout: "right" });
  normalizeMap(right);
  assert.deepEqual([right.nodes.r.collapsed, right.nodes.r.collapsedSides], [true, { left: false, right: false }]);
});

test("summaries: ids unique, broken chains removed, topics filtered", () => {
  const map = mapFromOutline("r\n  a\n  b");
  map.summaries = [
    { nodeIds: ["a"] },
    { id: "summary-1", nodeIds: ["b"] },
    { id: "summary-1", nodeIds: ["a"] },
    { id: "orphan", nodeIds: ["ghost"] },
    { id: "child", parentSummaryId: "orphan", nodeIds: [] },
    { id: "adopted", parentSummaryId: "missing", nodeIds: ["b", "b", "r"] },
    "junk",
  ];
  normalizeMap(map);
  assert.deepEqual(
    map.summaries.map((s) => [s.id, s.parentSummaryId, s.nodeIds]),
    [
      ["summary-1-2", null, ["a"]],
      ["summary-1", null, ["b"]],
      ["summary-3", null, ["a"]],
      ["adopted", null, ["b"]],
    ],
  );
  assert.equal(new Set(map.summaries.map((s) => s.id)).size, map.summaries.length);
  const widths = [[57.4, 58], [100.5, 101], [600, 560], [0, undefined], ["80", 80], [1e999, undefined]];
  for (const [width, expected] of widths) {
    const one = mapFromOutline("r\n  a");
    one.summaries = [{ id: "s", nodeIds: ["a"], width }];
    normalizeMap(one);
    assert.equal(one.summaries[0].width, expected, `width ${width}`);
  }
});

test("non-finite numbers from a file take their defaults", () => {
  const map = JSON.parse(
    '{"version":1,"title":"","rootId":"r","lineWidth":1e999,"templateRevision":"1e999","summaries":[{"id":"s","nodeIds":["f"],"offsetX":-1e999,"offsetY":1e999,"width":1e999}],' +
      '"nodes":{"r":{"id":"r","parentId":null,"label":"","fontSize":1e999,"width":-1e999,"children":["f"]},' +
      '"f":{"id":"f","parentId":"r","label":"","free":true,"freePosition":{"x":1e999,"y":-1e999},"bold":1e999,"children":[]}}}',
  );
  normalizeMap(map);
  assert.deepEqual([map.lineWidth, map.templateRevision], [1.5, 9]);
  assert.deepEqual([("fontSize" in map.nodes.r), ("width" in map.nodes.r)], [false, false]);
  assert.deepEqual(map.nodes.f.freePosition, { x: 0, y: 0 });
  assert.equal(map.nodes.f.bold, false);
  const [summary] = map.summaries;
  assert.deepEqual([summary.offsetX, summary.offsetY, "width" in summary], [0, 0, false]);
  assert.deepEqual(normalizeViewport({ x: 1e999, y: 0, scale: 1 }), null);
  assert.deepEqual(normalizeNodeImage({ src: "data:image/gif;base64,R0lG", width: 1e999, height: -1e999 }).width, 220);
});

test("viewports", () => {
  const cases = [
    [{ x: 10, y: -20, scale: 1 }, { x: 10, y: -20, scale: 1 }],
    [{ x: 1000000, y: -1000000, scale: 5 }, { x: 100000, y: -100000, scale: 2 }],
    [{ x: "5", y: " 6 ", scale: 0.1 }, { x: 5, y: 6, scale: 0.35 }],
    [{ x: 1, y: 2, scale: "big" }, null],
    [{ x: 1, y: 2 }, null],
    [{}, null],
    [[1, 2, 3], null],
    [null, null],
    ["1,2,1", null],
  ];
  for (const [input, expected] of cases) assert.deepEqual(normalizeViewport(input), expected, JSON.stringify(input));
});

test("pictures", () => {
  const png = "data:image/png;base64,iVBORw0KGgo=";
  const cases = [
    [png, { src: png, type: "image/png", name: "图片", width: 220, height: 140 }],
    [{ data: "data:image/JPEG;base64,/9j/", name: "a\u0001b|c", width: "10.5", height: 9000 },
      { src: "data:image/JPEG;base64,/9j/", type: "image/jpeg", name: "abc", width: 11, height: 8192 }],
    [{ src: png, name: "<>:?*" }, { src: png, type: "image/png", name: "图片", width: 220, height: 140 }],
    [{ src: png, name: "长".repeat(130) }, { src: png, type: "image/png", name: "长".repeat(120), width: 220, height: 140 }],
    [{ src: "data:image/png;base64,iVBOR\nw0KGgo=" }, null],
    [{ src: "data:image/svg+xml;base64,PHN2Zz4=" }, null],
    [{ src: "data:image/png;base64, iVBOR" }, null],
    [{ src: "data:image/png;base64," }, null],
    [{ src: "http://example.com/a.png" }, null],
    [{ src: `data:image/png;base64,${"A".repeat(11185067)}` }, null],
    [42, null],
    [undefined, null],
  ];
  for (const [input, expected] of cases) {
    const label = typeof input === "string" ? input.slice(0, 40) : JSON.stringify(input)?.slice(0, 60);
    assert.deepEqual(normalizeNodeImage(input), expected, label);
  }
  const longest = `data:image/png;base64,${"A".repeat(11185067 - 22)}`;
  assert.equal(normalizeNodeImage(longest).src.length, 11185067);
});

test("the starter map survives normalisation apart from the members it fills in", () => {
  const map = normalizeMap(createStarterMap());
  assert.deepEqual(Object.keys(map.nodes.root), [
    "id", "parentId", "label", "color", "fillColor", "textColor", "note", "link", "bold", "collapsed", "collapsedSides",
    "children", "shape", "markers",
  ]);
  assert.deepEqual(Object.keys(map.nodes.branch1), [
    "id", "parentId", "label", "color", "fillColor", "side", "note", "link", "bold", "collapsed", "children",
    "textColor", "shape", "markers",
  ]);
});
