// Drag regions: a primary press on an element marked data-zorva-drag-region, followed by a move of
// the pointer, moves the window; a double press toggles maximise.
(function () {
  'use strict';
  var ATTRIBUTE = 'data-zorva-drag-region';
  var INTERACTIVE = 'a, button, input, select, textarea, [contenteditable]:not([contenteditable="false"]), [role="button"]';

  // The drag region a press starts in, or null.
  function dragRegion(target) {
    var pressed = target && target.nodeType === 1 ? target : target && target.parentElement;
    for (var node = pressed; node && node.nodeType === 1; node = node.parentElement) {
      var value = node.getAttribute(ATTRIBUTE);
      if (value !== null) {
        if (value === 'false') return null;
        if (value === 'deep') return node;
        if (value === '' || value === 'true') return node === pressed ? node : null;
      }
      if (node.matches(INTERACTIVE)) return null;
    }
    return null;
  }

  // The window manager's move starts only once the pointer moves with the button held: a move
  // started at the press takes the pointer away from the page, whose second press of a double
  // press then never arrives.
  var MOVE_THRESHOLD = 3;
  var pending = null;

  function call(name) {
    window.__ZORVA__.invoke(name, { label: window.__ZORVA__.metadata.windowLabel }).catch(function () {});
  }

  window.addEventListener(
    'mousedown',
    function (event) {
      pending = null;
      var region = event.button === 0 && window.__ZORVA__ ? dragRegion(event.target) : null;
      if (!region) return;
      event.preventDefault();
      // A control marked as a drag region keeps its clicks: a double press is two of them.
      if (event.detail === 2 && !region.matches(INTERACTIVE)) {
        call('plugin:window|internal_toggle_maximize');
        return;
      }
      pending = { x: event.screenX, y: event.screenY };
    },
    true
  );

  window.addEventListener(
    'mousemove',
    function (event) {
      if (!pending) return;
      if ((event.buttons & 1) === 0) {
        pending = null;
        return;
      }
      if (Math.abs(event.screenX - pending.x) < MOVE_THRESHOLD && Math.abs(event.screenY - pending.y) < MOVE_THRESHOLD) return;
      pending = null;
      call('plugin:window|start_dragging');
    },
    true
  );

  function release() {
    pending = null;
  }
  window.addEventListener('mouseup', release, true);
  window.addEventListener('blur', release, true);
})();
