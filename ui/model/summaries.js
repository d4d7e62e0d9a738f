// Summaries that lost their topics go, with every summary hung below them. Runs inside the
// commit of an edit that took topic ids out of the summaries.
export function pruneEmptySummaries(map) {
  if (!Array.isArray(map.summaries)) return;
  const marked = new Set();
  for (const summary of map.summaries) {
    if (!summary.parentSummaryId && (!Array.isArray(summary.nodeIds) || summary.nodeIds.length === 0)) {
      marked.add(summary.id);
    }
  }
  for (let grew = marked.size > 0; grew; ) {
    grew = false;
    for (const summary of map.summaries) {
      if (!marked.has(summary.id) && summary.parentSummaryId && marked.has(summary.parentSummaryId)) {
        marked.add(summary.id);
        grew = true;
      }
    }
  }
  if (marked.size) map.summaries = map.summaries.filter((summary) => !marked.has(summary.id));
}
