const shell = globalThis.__korvelShell;
if (!globalThis.desktopApp && shell) {
  globalThis.desktopApp = { isDesktop: true, showReady: () => shell.invoke("show_main_window"), getVersion: () => shell.invoke("app_version") };
}
