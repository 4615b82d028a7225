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

  // A text answer the shell wrote is its own content when it holds no escape (the shell escapes every
  // control character), so it is taken as it is (a substring shares the answer's storage) instead
  // of parsed into a copy.
  function parseAnswer(text) {
    var last = text.length - 1;
    if (last > 0 && text.charCodeAt(0) === 34 && text.indexOf('"', 1) === last && text.indexOf('\\') < 0)
      return text.slice(1, last);
    return JSON.parse(text);
  }

  function failureText(failure) {
    return String(failure && failure.message ? failure.message : failure);
  }

  // The scheme is unavailable: the message channel carries the request, and native answers through
  // two callback ids.
  function viaMessageChannel(cmd, args, resolve, reject) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.zorvaIpc) {
      reject('The native side is not reachable.');
      return;
    }
    // Whichever id is answered, the other one goes too.
    var callback, error;
    var clear = function () {
      unregisterCallback(callback);
      unregisterCallback(error);
    };
    callback = transformCallback(function (value) {
      clear();
      resolve(value);
    }, true);
    error = transformCallback(function (value) {
      clear();
      reject(value);
    }, true);
    try {
      var bytes = isBytes(args);
      var plain = bytes ? Array.from(new Uint8Array(args instanceof ArrayBuffer ? args : args.buffer)) : args;
      handlers.zorvaIpc.postMessage({ cmd: cmd, args: plain, bytes: bytes, key: KEY, callback: callback, error: error });
    } catch (failure) {
      clear();
      reject(failureText(failure));
    }
  }

  // One fetch per call. The answer is read once (as text, parsed once, or as bytes) and settles the
  // call's own promise directly, without promises chained in between.
  function invoke(cmd, args) {
    if (args === undefined || args === null) args = {};
    var bytes = isBytes(args);
    var body;
    try {
      // The engine's own writer passes a text with nothing to escape at about the speed of a copy;
      // looking through a long text first for what it would escape cost more than its writing.
      body = bytes ? args : JSON.stringify(args);
    } catch (failure) {
      return Promise.reject(failureText(failure));
    }
    return new Promise(function (resolve, reject) {
      var failed = function (failure) {
        reject(failureText(failure));
      };
      fetch('ipc://localhost/' + encodeURIComponent(cmd), {
        method: 'POST',
        body: body,
        headers: {
          'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
          'Zorva-Invoke-Key': KEY,
        },
      }).then(
        function (response) {
          try {
            var settle = response.headers.get('Zorva-Response') === 'ok' ? resolve : reject;
            var type = response.headers.get('Content-Type') || '';
            if (type.indexOf('application/octet-stream') === 0) {
              response.arrayBuffer().then(settle, failed);
              return;
            }
            response.text().then(function (text) {
              var value;
              try {
                value = parseAnswer(text);
              } catch (failure) {
                failed(failure);
                return;
              }
              settle(value);
            }, failed);
          } catch (failure) {
            failed(failure);
          }
        },
        function () {
          viaMessageChannel(cmd, args, resolve, reject);
        }
      );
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
