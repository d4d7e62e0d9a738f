// The topic layer's groups. Topic elements stand in groups of about 128 (GROUP_SIZE) in the
// topic layer: each group is a containing block of its own, so a change inside one lays
// out its topics, not all. A group may stand at an offset, which its topics' places are
// written against, and moves as a whole when its topics move by one offset. A group whose
// places are all exact and whose topics all have a size gets a box around what they
// paint: it clips to that box and the engine skips it while out of view.

import { groupBox, originHolds } from "../layout/group-box.js";
import { groupKey, groupRuns } from "../layout/topic-groups.js";
import { clearChildren } from "../engine.js";

const GROUP_SIZE = 128;
// A group that grew past this many topics is split again.
const GROUP_LIMIT = 2 * GROUP_SIZE;
// Runs of at least this many new topics get groups of their own.
const GROUP_RUN = GROUP_SIZE / 2;
// A group holding at least this many topics ends where the side changes
// (ui/layout/topic-groups.js).
const GROUP_LEAST = GROUP_SIZE / 4;
const runsOf = (count, keyAt) => groupRuns(count, keyAt, GROUP_SIZE, GROUP_LEAST);
// A group whose topics move by one offset is moved instead of its topics, when every place
// involved is a whole number of 1/64 px (the engine's layout unit) small enough to stay
// exact through the style's single-precision lengths: the sum of the group's and the
// topic's place then lands exactly where the topic's own place would.
const LAYOUT_UNITS = 64;
const EXACT_LIMIT = 2 ** 18;
const exact = (v) => Number.isInteger(v * LAYOUT_UNITS) && Math.abs(v) < EXACT_LIMIT;
// A boxed group stands at its offset (a whole pixel at or above and left of the box its
// topics need, ui/layout/group-box.js) and reaches to that box's far corner; it clips its
// paint to that and is skipped by the engine while out of view (`.topic-group.boxed`). The
// offset stays while it is at most this far above and left of the needed box; a new one
// is set half of it above and left, so that topics growing, moving or coming in by less
// than that in any direction rewrite no place but the group's own size.
const BOX_SLACK = 256;
const originOf = (box) => ({ x: box.left - BOX_SLACK / 2, y: box.top - BOX_SLACK / 2 });
// The box {width, height} a group at `origin` takes to reach the far corner of `box`.
const boxFrom = (origin, box) => ({ width: box.left + box.width - origin.x, height: box.top + box.height - origin.y });

/**
 * `layer`: the topic layer. `records`: the drawing pass's topic records (id -> {el, x, y,
 * gx, gy, side, bw, bh, key, ...}): `x`, `y` are a topic's place in the world, its style
 * holds that place less `gx`, `gy` (the offset of the group it was written for), `bw`, `bh`
 * the size its group's box holds. `shown()`: whether the last pass drew a shown canvas
 * (a hidden one has no sizes, and no boxes).
 */
export function createGroupLayer({ layer, records, shown }) {
  const groups = new Map(); // the group elements in the layer -> {x, y, box}: offset, box size or null

  // A picture that comes in after a pass can make its topic larger before the next pass:
  // the group's box follows it at once.
  layer.addEventListener(
    "load",
    (event) => {
      const el = event.target.closest?.(".mind-node");
      const rec = el ? records.get(el.dataset.id) : undefined;
      if (!rec || rec.el !== el || !shown()) return;
      const width = el.offsetWidth;
      const height = el.offsetHeight;
      if (width <= rec.bw && height <= rec.bh) return;
      rec.bw = Math.max(rec.bw, width);
      rec.bh = Math.max(rec.bh, height);
      refit(el.parentNode);
    },
    true,
  );

  // Group elements hold topic elements only and show nothing of their own. A part split
  // off a group (`like`) keeps its offset, so its topics stay where they are.
  function emptyGroup(like = null) {
    const group = document.createElement("div");
    group.className = "topic-group";
    group.setAttribute("role", "none");
    const offset = like ? groups.get(like) : null;
    if (offset && (offset.x !== 0 || offset.y !== 0)) {
      group.style.left = `${offset.x}px`;
      group.style.top = `${offset.y}px`;
      groups.set(group, { x: offset.x, y: offset.y, box: null });
    } else {
      groups.set(group, { x: 0, y: 0, box: null });
    }
    return group;
  }

  // Gives a group the box {width, height} from its offset, or takes it away (null). A box
  // is written only when it changed.
  function setBox(group, info, box) {
    const was = info.box;
    if (was === box || (was && box && was.width === box.width && was.height === box.height)) return;
    info.box = box;
    if (!box) {
      group.classList.remove("boxed");
      for (const name of ["width", "height", "contain-intrinsic-size"]) group.style.removeProperty(name);
      return;
    }
    group.style.width = `${box.width}px`;
    group.style.height = `${box.height}px`;
    group.style.containIntrinsicSize = `${box.width}px ${box.height}px`;
    if (!was) group.classList.add("boxed");
  }

  function moveOffset(group, info, x, y) {
    if (info.x !== x) x === 0 ? group.style.removeProperty("left") : (group.style.left = `${x}px`);
    if (info.y !== y) y === 0 ? group.style.removeProperty("top") : (group.style.top = `${y}px`);
    info.x = x;
    info.y = y;
  }

  // The box a group's topics need, from their places and drawn sizes, or null.
  function neededBox(group) {
    const topics = [];
    for (const el of group.children) {
      const rec = records.get(el.dataset.id);
      if (!rec || rec.el !== el || !exact(rec.x) || !exact(rec.y)) return null;
      topics.push({ x: rec.x, y: rec.y, side: rec.side, width: rec.bw, height: rec.bh });
    }
    return groupBox(topics);
  }

  /**
   * Brings one group's box to its topics as they are now drawn, between passes (a topic
   * grew or shrank): its offset stays when it holds, else the group goes to the new box's
   * origin and its topics are written against it; without a box it is as before boxes.
   */
  function refit(group) {
    const info = groups.get(group);
    if (!info) return;
    const box = shown() ? neededBox(group) : null;
    if (!box) return setBox(group, info, null);
    if (!originHolds(info, box, BOX_SLACK)) {
      const origin = originOf(box);
      moveOffset(group, info, origin.x, origin.y);
      for (const el of group.children) {
        const rec = records.get(el.dataset.id);
        if (rec.gx !== origin.x) el.style.left = `${rec.x - origin.x}px`;
        if (rec.gy !== origin.y) el.style.top = `${rec.y - origin.y}px`;
        rec.gx = origin.x;
        rec.gy = origin.y;
      }
    }
    setBox(group, info, boxFrom(info, box));
  }

  /** Takes every group's box away until the next pass walks the groups again. */
  function unboxAll() {
    for (const [group, info] of groups) setBox(group, info, null);
  }

  /**
   * How a first drawing cuts `visible` (in drawing order) into groups: the runs, and each
   * run's offset and box from the estimated places and heights (null for a run with a
   * place that is not exact, or without an estimate). `originAt(i)`: the offset topic i is
   * written against.
   */
  function planFirst(visible, estimated, views, metrics) {
    const runs = runsOf(visible.length, (i) => groupKey(visible[i]));
    const origins = [];
    for (const [from, to] of estimated ? runs : []) {
      const topics = [];
      for (let k = from; k < to; k += 1) {
        const pos = estimated.get(visible[k].id);
        if (!pos || !exact(pos.x) || !exact(pos.y)) break;
        topics.push({ x: pos.x, y: pos.y, side: pos.side, width: views[k].width, height: metrics.defaultNodeHeight(visible[k].id) });
      }
      const box = topics.length === to - from ? groupBox(topics) : null;
      const origin = box ? originOf(box) : null;
      if (origin) origin.box = boxFrom(origin, box);
      origins.push(origin);
    }
    const at = estimated ? new Array(visible.length) : null;
    if (at) runs.forEach(([from, to], r) => at.fill(origins[r], from, to));
    return { runs, origins: estimated ? origins : null, originAt: (i) => (at ? at[i] : null) };
  }

  // A group holding the elements of `entries[from..to)`, in order.
  function newGroup(entries, from, to, origin = null) {
    const group = emptyGroup();
    if (origin) {
      // Boxed from the start by the estimate: the topics go into a group that is as it
      // will stay, rather than one every topic of which is restyled when its box comes.
      // Their sizes read the same (the box clips, it does not size them) and the box is
      // brought to what was read in the same task, before anything is painted.
      const info = groups.get(group);
      moveOffset(group, info, origin.x, origin.y);
      setBox(group, info, origin.box);
    }
    for (let i = from; i < to && i < entries.length; i += 1) group.append(entries[i].rec.el);
    return group;
  }

  /** Puts a first drawing's topic elements (`visible`, cut as `first` says) into the empty layer. */
  function buildFirst(visible, first) {
    const fragment = document.createDocumentFragment();
    first.runs.forEach(([from, to], r) => fragment.append(newGroup(visible, from, to, first.origins ? first.origins[r] : null)));
    layer.append(fragment);
  }

  /** Empties the layer, groups and all. */
  function clear() {
    if (groups.size > 0 || layer.firstChild) clearChildren(layer);
    groups.clear();
  }

  /** Removes whatever else the layer holds (summary elements are rebuilt by their owner). */
  function removeOthers() {
    if (layer.childElementCount === groups.size) return;
    for (const child of [...layer.children]) if (!groups.has(child)) child.remove();
  }

  // The grouping key of a drawn topic element.
  const keyOfElement = (el) => records.get(el.dataset.id)?.key;

  /**
   * Brings the groups' topic elements, read in order, to the order of `visible`. Kept
   * elements stay where they are when their order holds; a new element goes in before the
   * next drawn element, a long run of them into groups of its own. Groups that grew too
   * large are split, empty ones removed. `touched`: the groups that lost topics.
   */
  function place(visible, touched) {
    let group = layer.firstElementChild;
    while (group && !group.firstChild) group = group.nextElementSibling;
    let cursor = group ? group.firstChild : null;
    const advance = () => {
      cursor = cursor.nextSibling;
      while (!cursor && group) {
        group = group.nextElementSibling;
        cursor = group ? group.firstChild : null;
      }
    };
    // The group an element of `key` goes into before the cursor: the cursor's, or at the
    // end of the group before it when the cursor starts its group with another key and
    // that group ends with this one (a topic added at the end of a branch stays with it).
    const intoFor = (key) => {
      if (!cursor) return [layer.lastElementChild, null];
      const here = cursor.parentNode;
      const before = cursor === here.firstChild ? here.previousElementSibling : null;
      if (before && groups.has(before) && before.lastElementChild && keyOfElement(cursor) !== key && keyOfElement(before.lastElementChild) === key) {
        return [before, null];
      }
      return [here, cursor];
    };
    let run = [];
    const flush = () => {
      if (run.length === 0) return;
      if (run.length >= GROUP_RUN || groups.size === 0) {
        // Split the cursor's group at the cursor (moving its smaller part into a group of
        // its own), then put the run's groups in between.
        let before = null;
        if (cursor) {
          before = cursor.parentNode;
          if (cursor !== before.firstChild) {
            const head = [];
            for (let el = before.firstChild; el !== cursor; el = el.nextSibling) head.push(el);
            const part = emptyGroup(before);
            if (head.length * 2 <= before.childElementCount) {
              part.append(...head);
              before.before(part);
            } else {
              const tail = [];
              for (let el = cursor; el; el = el.nextSibling) tail.push(el);
              part.append(...tail);
              before.after(part);
              before = part;
              group = part;
            }
          }
        }
        const fragment = document.createDocumentFragment();
        for (const [from, to] of runsOf(run.length, (i) => run[i].rec.key)) fragment.append(newGroup(run, from, to));
        layer.insertBefore(fragment, before);
      } else {
        const fragment = document.createDocumentFragment();
        for (const entry of run) fragment.append(entry.rec.el);
        const [into, next] = intoFor(run[0].rec.key);
        into.insertBefore(fragment, next);
        touched.add(into);
      }
      run = [];
    };
    for (const entry of visible) {
      const el = entry.rec.el;
      if (!el.parentNode) {
        run.push(entry);
        continue;
      }
      flush();
      if (el === cursor) {
        advance();
      } else {
        touched.add(el.parentNode);
        const [into, next] = intoFor(entry.rec.key);
        into.insertBefore(el, next);
        touched.add(into);
      }
    }
    flush();
    for (const touchedGroup of touched) {
      if (!touchedGroup || !groups.has(touchedGroup)) continue;
      const count = touchedGroup.childElementCount;
      if (count === 0) {
        touchedGroup.remove();
        groups.delete(touchedGroup);
      } else if (count > GROUP_LIMIT) {
        const children = [...touchedGroup.children];
        const fragment = document.createDocumentFragment();
        for (const [from, to] of runsOf(children.length, (i) => keyOfElement(children[i])).slice(1)) {
          const part = emptyGroup(touchedGroup);
          part.append(...children.slice(from, to));
          fragment.append(part);
        }
        touchedGroup.after(fragment);
      }
    }
  }

  /**
   * Moves every topic of `visible` (placed in groups, in drawing order) to its place in
   * `positions`, and fits each group's box to its topics there (none while `hidden`).
   * Groups hold runs of consecutive topics in drawing order, so one walk sees each group's
   * topics together. A group is moved by the offset most of its topics moved by, and only
   * the others are written; a group with a place that is not exact goes back to no
   * offset, its topics written at their own places. Answers how many topics moved and
   * how many groups moved as a whole.
   */
  function move(visible, positions, hidden) {
    let moved = 0;
    let shifted = 0;
    let start = 0;
    while (start < visible.length) {
      const group = visible[start].rec.el.parentNode;
      const own = groups.get(group);
      const offset = own || { x: 0, y: 0 };
      let end = start;
      let allExact = own !== undefined;
      for (; end < visible.length && visible[end].rec.el.parentNode === group; end += 1) {
        const pos = positions.get(visible[end].id);
        if (allExact && (!pos || !exact(pos.x) || !exact(pos.y))) allExact = false;
      }
      let tx = 0;
      let ty = 0;
      if (allExact) {
        tx = offset.x;
        ty = offset.y;
        // The most common move among the topics written for the present offset (a
        // majority vote: one pass for a candidate, one to count it).
        let cx = 0;
        let cy = 0;
        let votes = 0;
        for (let i = start; i < end; i += 1) {
          const rec = visible[i].rec;
          if (rec.gx !== offset.x || rec.gy !== offset.y) continue;
          const pos = positions.get(visible[i].id);
          const dx = pos.x - rec.x;
          const dy = pos.y - rec.y;
          if (votes === 0) {
            cx = dx;
            cy = dy;
            votes = 1;
          } else if (dx === cx && dy === cy) {
            votes += 1;
          } else {
            votes -= 1;
          }
        }
        if (votes > 0 && (cx !== 0 || cy !== 0) && exact(offset.x + cx) && exact(offset.y + cy)) {
          let count = 0;
          for (let i = start; i < end; i += 1) {
            const rec = visible[i].rec;
            const pos = positions.get(visible[i].id);
            if (rec.gx === offset.x && rec.gy === offset.y && pos.x - rec.x === cx && pos.y - rec.y === cy) count += 1;
          }
          if (count * 2 > end - start) {
            tx = offset.x + cx;
            ty = offset.y + cy;
          }
        }
      }
      // The box the group's topics need at their new places: the group takes its origin
      // unless the offset chosen above holds it.
      let box = null;
      if (allExact && !hidden) {
        const topics = [];
        for (let i = start; i < end; i += 1) {
          const rec = visible[i].rec;
          topics.push({ ...positions.get(visible[i].id), width: rec.bw, height: rec.bh });
        }
        box = groupBox(topics);
        if (box && !originHolds({ x: tx, y: ty }, box, BOX_SLACK)) ({ x: tx, y: ty } = originOf(box));
      }
      if (offset.x !== tx || offset.y !== ty) {
        moveOffset(group, offset, tx, ty);
        shifted += 1;
      }
      for (let i = start; i < end; i += 1) {
        const rec = visible[i].rec;
        const pos = positions.get(visible[i].id);
        if (!pos) continue;
        rec.side = pos.side;
        if (rec.x !== pos.x || rec.y !== pos.y) moved += 1;
        // What the element's style holds is its place less the offset it was written for.
        if (rec.x !== pos.x || rec.gx !== tx) {
          const left = pos.x - tx;
          if (left !== rec.x - rec.gx) rec.el.style.left = `${left}px`;
          rec.x = pos.x;
          rec.gx = tx;
        }
        if (rec.y !== pos.y || rec.gy !== ty) {
          const top = pos.y - ty;
          if (top !== rec.y - rec.gy) rec.el.style.top = `${top}px`;
          rec.y = pos.y;
          rec.gy = ty;
        }
      }
      if (own) setBox(group, own, box ? boxFrom({ x: tx, y: ty }, box) : null);
      start = end;
    }
    return { moved, shifted };
  }

  return {
    planFirst,
    buildFirst,
    clear,
    removeOthers,
    place,
    move,
    refit,
    unboxAll,
    get size() {
      return groups.size;
    },
  };
}
