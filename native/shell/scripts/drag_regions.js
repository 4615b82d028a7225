// Drag regions: a primary press on an element marked data-zorva-drag-region moves the window; a
// double press toggles maximise.
(function () {
  'use strict';
  var ATTRIBUTE = 'data-zorva-drag-region';
  var INTERACTIVE = 'a, button, input, select, textarea, [contenteditable]:not([contenteditable="false"]), [role="button"]';

  function startsDrag(target) {
    var pressed = target && target.nodeType === 1 ? target : target && target.parentElement;
    for (var node = pressed; node && node.nodeType === 1; node = node.parentElement) {
      var value = node.getAttribute(ATTRIBUTE);
      if (value !== null) {
        if (value === 'false') return false;
        if (value === 'deep') return true;
        if (value === '' || value === 'true') return node === pressed;
      }
      if (node.matches(INTERACTIVE)) return false;
    }
    return false;
  }

  window.addEventListener(
    'mousedown',
    function (event) {
      if (event.button !== 0 || !window.__ZORVA__ || !startsDrag(event.target)) return;
      event.preventDefault();
      var label = window.__ZORVA__.metadata.windowLabel;
      var call = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
      window.__ZORVA__.invoke(call, { label: label }).catch(function () {});
    },
    true
  );
})();
