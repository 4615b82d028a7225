// The engine's tooltips for `title` follow the pointer's moves only: one shown for an element that
// the page then removes (a dialog that closes, a screen that is replaced) would stay on screen over
// whatever comes next, where it also takes the next press. So would one whose element gives up its
// title (a menu button while its menu is open), over the menu's entries. When the element under the
// pointer leaves the document, or it or an element around it loses or changes its title, the shell
// hides the tooltip.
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

  function hide() {
    try {
      window.webkit.messageHandlers.zorvaTooltip.postMessage(null);
    } catch (failure) {
      // No shell to tell.
    }
  }

  new MutationObserver(function (mutations) {
    if (!hovered) return;
    if (!hovered.isConnected) {
      hovered = null;
      hide();
      return;
    }
    for (var i = 0; i < mutations.length; i++) {
      var mutation = mutations[i];
      if (mutation.type === 'attributes' && mutation.target.contains(hovered)) {
        hide();
        return;
      }
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['title'] });
})();
