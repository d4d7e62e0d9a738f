// How big the topic and its text editor are while the text is being typed. `metrics` is the
// drawing pass's topic metrics (estimated width, line count, font size, picture size, text
// alignment), so the editor wraps exactly where the drawn topic will.
const MIN_HEIGHTS = [64, 42, 30];
const TEXT_ALLOWANCES = [22, 16, 10];
const LINE_HEIGHT = 1.3;

/**
 * `depth`: the topic's depth (0 central, 1 main branch or free topic, 2 deeper). `atWidth`:
 * a width to wrap at instead of the topic's own (the width handle's live width).
 */
export function inlineEditorSize(metrics, node, text, depth, atWidth) {
  const level = Math.min(2, Math.max(0, depth));
  const width = atWidth ?? metrics.estimatedNodeWidth(node.id, text);
  const lines = metrics.nodeTextLineCount(node, width, text);
  const fontSize = metrics.nodeFontSize(node);
  const picture = node.image ? metrics.nodeImageDisplaySize(node, width).height + 10 : 0;
  const textHeight = Math.ceil(lines * fontSize * LINE_HEIGHT + TEXT_ALLOWANCES[level]);
  return {
    width,
    lines,
    minHeight: Math.max(MIN_HEIGHTS[level], textHeight + picture),
    multiline: lines > 1,
    align: metrics.resolvedNodeTextAlign(node, lines),
    editorHeight: Math.ceil(lines * fontSize * LINE_HEIGHT + 4),
  };
}
