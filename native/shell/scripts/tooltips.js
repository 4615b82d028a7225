// The engine's tooltips for `title` follow the pointer's moves only: one shown for an element that
// the page then removes (a dialog that closes, a screen that is replaced) would stay on screen over
// whatever comes next, where it also takes the next press. When the element under the pointer
// leaves the document, the shell hides the tooltip.
(function () {
  'use strict';
  var hovered = null;

  document.addEventListener(
    'mouseover',
    function (event) {
      hovered = event.target;
    },
    true
  );

  new MutationObserver(function () {
    if (!hovered || hovered.isConnected) return;
    hovered = null;
    try {
      window.webkit.messageHandlers.zorvaTooltip.postMessage(null);
    } catch (failure) {
      // No shell to tell.
    }
  }).observe(document, { childList: true, subtree: true });
})();
