// Where the topic layer's groups are cut. Topics that move together should share a group,
// so that the group moves and its topics are not written one by one: an edit on one side
// of a balanced map shifts that whole side and leaves the other where it was, and topics
// come in drawing order with the sides' branches alternating.

/** The key a topic is grouped by: free-topic trees apart from the side they stand on. */
export const groupKey = (entry) => (entry.free ? "free" : entry.side);

/**
 * Runs of `count` items in order, as [from, to) pairs: at most `size` each, and cut
 * where `keyAt(i)` differs from the item before once the run holds at least `least`
 * (so that many small alternating branches still share groups).
 */
export function groupRuns(count, keyAt, size, least) {
  const runs = [];
  let from = 0;
  let last;
  for (let i = 0; i < count; i += 1) {
    const key = keyAt(i);
    if (i > from && (i - from >= size || (key !== last && i - from >= least))) {
      runs.push([from, i]);
      from = i;
    }
    last = key;
  }
  if (count > from) runs.push([from, count]);
  return runs;
}
