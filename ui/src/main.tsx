import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot, beginStartup } from "./shell/AppRoot";
import { exposeAutomationHooks } from "./shell/automationHooks";
import "./shell/styles.css";

exposeAutomationHooks();
beginStartup();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
