// The benchmarks' generated maps: fan-out 10, filled level by level, the central topic's
// children alternating right and left. Self-contained: the page functions that use it are
// sent to the page as source, and this function with them (bench/engines.js).
// `numbered`: topics named "主题 n" instead of by their branch; `topic(n)`: fields of the
// n-th topic; `base`: fields of every topic; `root`: the central topic's.
export function fanOutMap(count, { title = "bench", numbered = false, topic = () => ({}), base = {}, root = {} } = {}) {
  const nodes = {};
  const add = (id, parentId, label, extra) => {
    nodes[id] = { id, parentId, label, color: "graphite", fillColor: "#eceeef", ...base, note: "", link: "", bold: false, collapsed: false, children: [], ...extra };
    if (parentId) nodes[parentId].children.push(id);
  };
  add("root", null, "中心主题", { color: "red", fillColor: "#ff4d4f", textColor: "#ffffff", bold: true, collapsedSides: { left: false, right: false }, ...root });
  const queue = ["root"];
  for (let made = 1; made < count; ) {
    const parentId = queue.shift();
    for (let i = 1; i <= 10 && made < count; i += 1, made += 1) {
      const id = `t${made}`;
      const branch = parentId === "root";
      const label = numbered ? `主题 ${made}` : branch ? `分支主题 ${i}` : `${nodes[parentId].label.replace("分支主题 ", "")}.${i} 子主题`;
      add(id, parentId, label, { ...(branch ? { side: i % 2 ? "right" : "left" } : {}), ...topic(made) });
      queue.push(id);
    }
  }
  return {
    version: 1, templateId: "classic-balanced", templateRevision: 9, templateEdited: true, title,
    palette: "timeless", layout: "balanced", lineStyle: "curve", lineWidth: 1.5, lineColor: "#5f6670",
    summaries: [], rootId: "root", nodes,
  };
}
