// The application's bridge to the native side. Injected at document start into the application's
// own pages only; the invoke key stays inside this closure.
(function () {
  'use strict';
  if (window.__ZORVA__) return;
  var KEY = __ZORVA_INVOKE_KEY__;
  var WINDOW_LABEL = __ZORVA_WINDOW_LABEL__;
  var WEBVIEW_LABEL = __ZORVA_WEBVIEW_LABEL__;
  var callbacks = new Map();
  var nextId = (crypto.getRandomValues(new Uint32Array(1))[0] % 1000000) + 1;

  function transformCallback(callback, once) {
    var id = nextId++;
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, payload) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.callback(payload);
    } catch (error) {
      console.error(error);
    }
  }

  function isBytes(args) {
    return args instanceof ArrayBuffer || ArrayBuffer.isView(args);
  }

  function viaMessageChannel(cmd, args, callback, error) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.zorvaIpc) return false;
    var bytes = isBytes(args);
    var plain = bytes ? Array.from(new Uint8Array(args instanceof ArrayBuffer ? args : args.buffer)) : args;
    handlers.zorvaIpc.postMessage({ cmd: cmd, args: plain, bytes: bytes, key: KEY, callback: callback, error: error });
    return true;
  }

  function invoke(cmd, args) {
    if (args === undefined || args === null) args = {};
    return new Promise(function (resolve, reject) {
      var callback = transformCallback(resolve, true);
      var error = transformCallback(reject, true);
      var clear = function () {
        unregisterCallback(callback);
        unregisterCallback(error);
      };
      var bytes = isBytes(args);
      var body;
      try {
        body = bytes ? args : JSON.stringify(args);
      } catch (failure) {
        clear();
        reject(String(failure && failure.message ? failure.message : failure));
        return;
      }
      fetch('ipc://localhost/' + encodeURIComponent(cmd), {
        method: 'POST',
        body: body,
        headers: {
          'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
          'Zorva-Invoke-Key': KEY,
          'Zorva-Callback': String(callback),
          'Zorva-Error': String(error),
        },
      }).then(
        function (response) {
          var ok = response.headers.get('Zorva-Response') === 'ok';
          var type = response.headers.get('Content-Type') || '';
          var read = type.indexOf('application/octet-stream') === 0 ? response.arrayBuffer() : response.text().then(JSON.parse);
          return read.then(function (value) {
            clear();
            (ok ? resolve : reject)(value);
          });
        },
        function () {
          // The scheme is unavailable: the message channel carries the request, and native answers
          // through the callback ids.
          if (!viaMessageChannel(cmd, args, callback, error)) {
            clear();
            reject('The native side is not reachable.');
          }
        }
      ).catch(function (failure) {
        clear();
        reject(String(failure && failure.message ? failure.message : failure));
      });
    });
  }

  function convertFileSrc(path) {
    return 'asset://localhost/' + encodeURIComponent(path);
  }

  var bridge = {
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    convertFileSrc: convertFileSrc,
    metadata: Object.freeze({ windowLabel: WINDOW_LABEL, webviewLabel: WEBVIEW_LABEL }),
    __callback: runCallback,
  };
  Object.defineProperty(window, '__ZORVA__', {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
