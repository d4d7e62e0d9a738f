document.documentElement.classList.remove("app-booting");
requestAnimationFrame(() => requestAnimationFrame(() => globalThis.desktopApp.showReady()));
