// Runs before the page's modules, as a plain script that any browser runs,
// and tells a user in German when the page cannot start and what to do:
//  - a browser without WebAssembly (turned off by a policy or a lockdown
//    mode) or too old for the page's modules;
//  - a module of the page that does not load (missing, the wrong type, a
//    filter in between) or fails while it starts;
//  - modules that have not started after a while: the line stands still.
// Once page.mjs runs, it shows the page's states itself.
(function () {
  'use strict';
  var root = document.documentElement;
  var STARTUP_MS = 15000;

  function fail(reason) {
    if (root.getAttribute('data-state') !== 'loading') return;
    root.setAttribute('data-state', 'failed');
    document.getElementById('loading').hidden = true;
    var status = document.getElementById('status');
    status.textContent = 'zinsrechner konnte nicht starten: ' + reason;
    status.focus(); // read out by a screen reader, as the focus
    var reload = document.getElementById('reload');
    reload.hidden = false;
    reload.addEventListener('click', function () {
      location.reload();
    });
  }

  function tooOld() {
    return (
      !('noModule' in HTMLScriptElement.prototype) ||
      typeof Intl !== 'object' ||
      typeof Intl.Segmenter !== 'function' ||
      typeof TextDecoder !== 'function' ||
      typeof TransformStream !== 'function' ||
      typeof AbortController !== 'function'
    );
  }

  root.setAttribute('data-state', 'loading');
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.compileStreaming !== 'function') {
    fail(
      'Dieser Browser führt kein WebAssembly aus, oder es ist abgeschaltet (etwa durch einen Sperrmodus oder eine Richtlinie). ' +
        'Erlauben Sie WebAssembly für diese Seite, oder nehmen Sie einen anderen Browser.'
    );
    return;
  }
  if (tooOld()) {
    fail('Dieser Browser ist zu alt für diese Seite. Bringen Sie ihn auf den neuesten Stand, oder nehmen Sie einen anderen.');
    return;
  }
  var modules = document.querySelector('script[type="module"]');
  modules.addEventListener('error', function () {
    fail(
      'Ein Teil der Seite kam nicht an. Laden Sie die Seite neu; hilft das nicht, ' +
        'ist sie auf dem Server unvollständig oder ein Filter im Netz hält sie auf.'
    );
  });
  window.addEventListener('error', function (event) {
    fail('Die Seite ist beim Start auf einen Fehler gestoßen (' + event.message + '). Laden Sie die Seite neu.');
  });
  setTimeout(function () {
    if (root.getAttribute('data-page') === null) {
      fail('Die Seite lädt ungewöhnlich lange. Prüfen Sie die Verbindung und laden Sie die Seite neu.');
    }
  }, STARTUP_MS);
})();
