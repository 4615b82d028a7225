// Links meant for a new window (target "_blank", or a click with Ctrl or Shift) open in the
// system's default handler when they are http, https, mailto or tel addresses.
(function () {
  'use strict';
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey || !window.__ZORVA__) return;
    var path = event.composedPath ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && (node.localName === 'a' || node.localName === 'area')) {
        link = node;
        break;
      }
    }
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch (error) {
      return;
    }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    window.__ZORVA__.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
