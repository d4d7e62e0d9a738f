// Defines `desktopApp`, the page's bridge to the native half, before the editor script runs.
import { installDesktopApp } from "./shell/desktop-app.js";

installDesktopApp(globalThis);
