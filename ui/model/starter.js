// The document shown at start, after New and for an empty file; its map also seeds new canvases.
import { DEFAULT_LINE_COLOR, MAP_VERSION, PROJECT_VERSION, TEMPLATE_ID, TEMPLATE_REVISION } from "./constants.js";

function starterBranch(id, label, side) {
  return {
    id, parentId: "root", label, color: "graphite", fillColor: "#eceeef", side,
    note: "", link: "", bold: false, collapsed: false, children: [],
  };
}

// Member order is the order a new document is written in; the map is not normalised.
export function createStarterMap() {
  return {
    version: MAP_VERSION,
    templateId: TEMPLATE_ID,
    templateRevision: TEMPLATE_REVISION,
    templateEdited: false,
    title: "我的思维导图",
    palette: "timeless",
    layout: "balanced",
    lineStyle: "curve",
    lineWidth: 1.5,
    lineColor: DEFAULT_LINE_COLOR,
    summaries: [],
    rootId: "root",
    nodes: {
      root: {
        id: "root", parentId: null, label: "中心主题", color: "red", fillColor: "#ff4d4f", textColor: "#ffffff",
        note: "", link: "", bold: true, collapsed: false, collapsedSides: { left: false, right: false },
        // Branches 1 and 2 run down the right, 4 and 3 down the left: clockwise from the top right.
        children: ["branch4", "branch3", "branch1", "branch2"],
      },
      branch1: starterBranch("branch1", "分支主题 1", "right"),
      branch2: starterBranch("branch2", "分支主题 2", "right"),
      branch3: starterBranch("branch3", "分支主题 3", "left"),
      branch4: starterBranch("branch4", "分支主题 4", "left"),
    },
  };
}

export function createProjectFromMap(map, canvasName = "画布 1") {
  return {
    version: PROJECT_VERSION,
    activeCanvasId: "canvas-1",
    canvases: [{ id: "canvas-1", name: canvasName, map }],
  };
}

export const createStarterProject = () => createProjectFromMap(createStarterMap());
