import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './design/index';
import { App, AppTabsProvider, RecallWindow, showStartFailure } from './app';
import { checkCloudConfiguration, queueEarlySessionRead } from './backend';
import { WindowResizeEdges } from './shell';
import { migrateWorkspacePathKey } from './workspace';
import { adoptStoredWorkspaceScope } from './documents';

migrateWorkspacePathKey();
// Either window starts in the workspace the main window last stored, so captures land in its list.
adoptStoredWorkspaceScope();
checkCloudConfiguration();
queueEarlySessionRead();

const rootElement = document.getElementById('root');
if (!rootElement) {
  const panel = document.createElement('div');
  panel.style.padding = '2rem';
  panel.style.color = '#f4f4f4';
  panel.style.fontFamily = 'system-ui, sans-serif';
  panel.textContent = 'Root element not found';
  document.body.replaceChildren(panel);
} else {
  try {
    const recallWindow = new URLSearchParams(window.location.search).get('recallWindow') === '1';
    createRoot(rootElement).render(
      <StrictMode>
        {recallWindow ? (
          <>
            <WindowResizeEdges />
            <RecallWindow />
          </>
        ) : (
          <AppTabsProvider>
            <WindowResizeEdges />
            <App />
          </AppTabsProvider>
        )}
      </StrictMode>,
    );
  } catch (error) {
    showStartFailure(rootElement, error);
  }
}
