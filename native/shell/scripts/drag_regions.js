// Drag regions: a primary press on an element marked data-zorva-drag-region, followed by a move of
// the pointer, moves the window; a double press toggles maximise.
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
      if (event.button !== 0 || !window.__ZORVA__ || !startsDrag(event.target)) return;
      event.preventDefault();
      if (event.detail === 2) {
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
