// An outline printer for before/after checks of topic edits: two spaces per level, labels,
// `*` before a selected topic; free topics carry " (free)" and a main branch its side.
export function outlineOf(map, selection = { selectedIds: new Set() }, { sides = false } = {}) {
  const lines = [];
  const seen = new Set();
  const walk = (id, level) => {
    const node = map.nodes[id];
    if (!node || seen.has(id)) return;
    seen.add(id);
    let line = `${"  ".repeat(level)}${selection.selectedIds.has(id) ? "*" : ""}${node.label}`;
    if (node.free) line += " (free)";
    if (sides && level === 1 && node.side) line += ` <${node.side}>`;
    lines.push(line);
    for (const child of node.children) walk(child, level + 1);
  };
  walk(map.rootId, 0);
  return lines.join("\n");
}

export const selectionOf = (...ids) => ({
  selectedId: ids[ids.length - 1] ?? null,
  selectedIds: new Set(ids),
  selectedSummaryId: null,
  selectedSummaryIds: new Set(),
});

// Tiny id source for pure edits: n1, n2, ...
export function idSource(prefix = "n") {
  let next = 0;
  return () => `${prefix}${(next += 1)}`;
}
