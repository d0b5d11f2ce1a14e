// Runs in a browser too old for the page's modules alone (a script marked
// nomodule, which every browser with modules passes over): says so in
// German, and what to do. Written in ES5, inline in the page.
(function () {
  'use strict';
  document.documentElement.setAttribute('data-state', 'failed');
  var status = document.getElementById('status');
  status.textContent =
    'zinsrechner konnte nicht starten: Dieser Browser ist zu alt für diese Seite: sie braucht ' +
    'JavaScript-Module, wie sie Chrome ab Version 61, Edge ab 79, Firefox ab 60 und Safari ab 11 haben. ' +
    'Bringen Sie ihn auf den neuesten Stand, oder nehmen Sie einen anderen.';
  status.focus(); // read out by a screen reader, as the focus
})();
