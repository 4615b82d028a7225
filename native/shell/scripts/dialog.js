// alert() and confirm() become native dialogs; confirm answers a promise of the user's choice.
(function () {
  'use strict';
  if (!window.__ZORVA__) return;
  var invoke = window.__ZORVA__.invoke;
  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: String(message === undefined ? '' : message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: String(message === undefined ? '' : message) });
  };
})();
