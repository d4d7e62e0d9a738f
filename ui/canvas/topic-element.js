// Builds the element of one topic from its view (ui/layout/topic-view.js), placed at `pos`
// ({x, y}) when given. Texts from the document are set as text and attribute values only.

import { DARK_TEXT_COLOR } from "../model/constants.js";

const make = (tag, className) => {
  const el = document.createElement(tag);
  if (className) el.className = className;
  return el;
};

const button = (className, text, ariaLabel, title) => {
  const el = make("button", className);
  el.type = "button";
  el.textContent = text;
  if (ariaLabel) el.setAttribute("aria-label", ariaLabel);
  if (title !== undefined) el.title = title;
  return el;
};

// Colours reach the inline style as one declaration block; anything that is not a plain
// colour token goes through setProperty so that it cannot add declarations of its own.
const PLAIN_COLOR = /^(#[0-9a-fA-F]{3,8}|[a-zA-Z]+)$/;

// The inline style holds only what differs from the style sheet's rules for the topic's
// classes (text colour, font size of its level, upright, not underlined, centred, or left
// when it wraps; the anchor transform of its side), and the fill colour only where a rule
// draws it. In WebKitGTK every inline declaration is parsed and resolved per element,
// which made the first drawing of a large map markedly slower; the pixels are the same.
export function createNodeElement(view, pos) {
  const el = make("div", view.className);
  el.id = `mind-node-${view.id}`;
  el.setAttribute("data-id", view.id);
  const colors = [];
  if (view.usesNodeColor) colors.push(["--node-color", view.nodeColor]);
  if (view.nodeBorder !== "transparent") colors.push(["--node-border", view.nodeBorder]);
  if (view.color !== DARK_TEXT_COLOR) colors.push(["color", view.color]);
  let css = `width:${view.width}px;`;
  if (view.fontSize !== view.levelFontSize) css += `font-size:${view.fontSize}px;`;
  if (view.fontStyle !== "normal") css += `font-style:${view.fontStyle};`;
  if (view.textDecoration !== "none") css += `text-decoration:${view.textDecoration};`;
  if (view.textAlign !== (view.lineCount > 1 ? "left" : "center")) css += `text-align:${view.textAlign};`;
  const plain = colors.every(([, value]) => PLAIN_COLOR.test(value));
  if (plain) for (const [name, value] of colors) css += `${name}:${value};`;
  // The place goes last, where the drawing pass writes it when it moves the element.
  if (pos && plain) css += `left:${pos.x}px;top:${pos.y}px;`;
  el.style.cssText = css;
  if (!plain) for (const [name, value] of colors) el.style.setProperty(name, value);
  if (pos && !plain) {
    el.style.left = `${pos.x}px`;
    el.style.top = `${pos.y}px`;
  }
  el.setAttribute("role", "treeitem");
  el.setAttribute("aria-level", String(view.ariaLevel));
  el.setAttribute("aria-selected", view.ariaSelected ? "true" : "false");
  el.setAttribute("aria-label", view.ariaLabel);
  if (view.ariaExpanded !== null) el.setAttribute("aria-expanded", view.ariaExpanded);

  if (view.image) {
    const wrap = make("span", "node-image-wrap");
    wrap.title = "双击放大图片";
    const img = make("img", "node-image");
    img.src = view.imageSrc;
    img.alt = view.image.name || "主题图片";
    img.width = view.image.width;
    img.height = view.image.height;
    wrap.append(img, button("node-image-remove", "×", "删除主题图片", "删除图片"));
    el.append(wrap);
  }
  if (view.markers.length > 0) {
    const group = make("span", "node-markers");
    for (const marker of view.markers) {
      const badge = make("i", "node-marker");
      badge.textContent = marker.symbol;
      badge.style.setProperty("--marker-color", marker.color);
      badge.setAttribute("aria-label", marker.label);
      badge.title = marker.label;
      group.append(badge);
    }
    el.append(group);
  }
  const text = make("span", "node-text");
  text.textContent = view.label;
  el.append(text);
  if (view.note || view.link) {
    const meta = make("span", "node-meta");
    if (view.note) meta.append(button("node-meta-icon note-icon", "▤", "查看或编辑笔记", view.note));
    if (view.link) meta.append(button("node-meta-icon link-icon", "↗", "打开链接", view.link));
    el.append(meta);
  }
  for (const toggle of view.toggles) {
    let className = "collapse-dot";
    if (toggle.collapsed) className += " has-count";
    if (toggle.side) className += ` root-side-toggle ${toggle.side}`;
    const dot = button(className, toggle.text, toggle.ariaLabel, toggle.title);
    dot.style.setProperty("--toggle-line-color", view.toggleLineColor);
    if (toggle.side) dot.dataset.side = toggle.side;
    el.append(dot);
  }
  if (view.resizeHandle) {
    const handle = make("span", `node-resize-handle ${view.resizeHandle}`);
    handle.tabIndex = 0;
    handle.setAttribute("role", "separator");
    handle.setAttribute("aria-label", "拖动调整主题宽度");
    handle.title = "拖动调整主题宽度";
    el.append(handle);
  }
  return el;
}
