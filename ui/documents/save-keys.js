// Ctrl+S saves and Ctrl+Shift+S saves as (Meta for Ctrl alike), wherever the focus is. The
// page's key table can take this binding over; until then this is its only key handler.

// Answers the save-as flag for a save key press, or null for any other key.
export function saveKeyAction(event) {
  if (!(event.ctrlKey || event.metaKey)) return null;
  if (typeof event.key !== "string" || event.key.toLowerCase() !== "s") return null;
  return { saveAs: Boolean(event.shiftKey) };
}

export function installSaveShortcut(saveProject, doc = document) {
  doc.addEventListener("keydown", (event) => {
    const action = saveKeyAction(event);
    if (!action) return;
    event.preventDefault();
    saveProject(action.saveAs);
  });
}
