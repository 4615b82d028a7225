/** "App failed to start": drawn with script-set styles, which the page's policy allows. */
export function showStartFailure(root: HTMLElement, error: unknown): void {
  const panel = document.createElement('div');
  panel.style.padding = '2rem';
  panel.style.color = '#f4f4f4';
  panel.style.fontFamily = 'system-ui, sans-serif';
  const heading = document.createElement('h1');
  heading.textContent = 'App failed to start';
  const block = document.createElement('pre');
  block.style.background = '#222';
  block.style.padding = '1rem';
  block.style.overflow = 'auto';
  block.textContent = error instanceof Error ? error.message : String(error);
  panel.append(heading, block);
  root.replaceChildren(panel);
}
