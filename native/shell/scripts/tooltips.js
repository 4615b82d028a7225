// The engine's tooltips for `title` follow the pointer's moves only: one shown for an element that
// the page then removes (a dialog that closes, a screen that is replaced), or covers with something
// new under the resting pointer (the dialog a click opened, a bar that opens over it), would stay on
// screen over whatever comes next, where it also takes the next press. So would one whose element
// gives up its title (a menu button while its menu is open), over the menu's entries. When the
// element under the pointer leaves the document or is covered, or it or an element around it loses
// or changes its title, and on every press and key (its element has been acted on: what the tooltip
// said has done its work), the shell hides the tooltip until the pointer next moves.
(function () {
  'use strict';
  var hovered = null;
  var pointer = null;

  function hide() {
    try {
      window.webkit.messageHandlers.zorvaTooltip.postMessage(null);
    } catch (failure) {
      // No shell to tell.
    }
  }

  document.addEventListener(
    'mouseover',
    function (event) {
      hovered = event.target;
    },
    true
  );
  document.addEventListener(
    'mousemove',
    function (event) {
      pointer = { x: event.clientX, y: event.clientY };
    },
    { capture: true, passive: true }
  );
  // Only while the pointer rests on something with a title can a tooltip be shown at all.
  function hideShown() {
    if (hovered && hovered.isConnected && hovered.closest('[title]')) hide();
  }
  document.addEventListener('mousedown', hideShown, true);
  document.addEventListener('keydown', hideShown, true);

  // Whether something new now lies between the pointer and the hovered element.
  function covered() {
    if (!pointer) return false;
    var under = document.elementFromPoint(pointer.x, pointer.y);
    return under !== null && under !== hovered && !hovered.contains(under);
  }

  var checking = false;
  function checkCovered() {
    checking = false;
    if (hovered && hovered.isConnected && covered()) {
      hovered = null;
      hide();
    }
  }

  new MutationObserver(function (mutations) {
    if (!hovered) return;
    if (!hovered.isConnected) {
      hovered = null;
      hide();
      return;
    }
    var layout = false;
    for (var i = 0; i < mutations.length; i++) {
      var mutation = mutations[i];
      if (mutation.type === 'attributes' && mutation.target.contains(hovered)) {
        hide();
        return;
      }
      if (mutation.type === 'childList') layout = true;
    }
    // Looked at once a frame at most, where the page lays itself out anyway, and only while a
    // tooltip can be shown: a page that adds output all the time pays nothing for it.
    if (layout && !checking && hovered.closest('[title]')) {
      checking = true;
      requestAnimationFrame(checkCovered);
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['title'] });
})();
