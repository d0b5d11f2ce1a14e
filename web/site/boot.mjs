// Runs as the page is read, inline in the page and before its modules, as
// a plain script that any browser runs. It
//  - shows the loading line and the typing line, which takes the lines
//    sent before the modules run (typed_early.mjs; without JavaScript the
//    page shows the program's first screen alone);
//  - asks for the program's file at once, in the one form this browser
//    runs, so that it comes while the page's modules do; the loader takes
//    the request over (program_form.mjs);
//  - tells a user in German when the page cannot start and what to do: a
//    browser too old for the page's modules (before 2017 or 2018; one
//    without WebAssembly runs the program as JavaScript); the page's
//    script that does not arrive: missing (loaded once more, in case the
//    browser kept an old page that names files a new version replaced),
//    sent as the wrong type (the server's setting, named), or cut off (the
//    connection); a script that fails while it starts; modules that have
//    not started after a while: the line stands still.
// Once page.mjs runs, it shows the page's states itself.
//
// Written in ES5 but for its imports, and bundled with them into one ES5
// script (tools/check_baseline.mjs checks what ships).
import { EARLY_REQUEST, programAddresses, webAssemblyRuns } from './program_form.mjs';
import { reloadOnce } from './reload.mjs';
import { typeEarly } from './typed_early.mjs';

(function () {
  'use strict';
  var root = document.documentElement;
  var STARTUP_MS = 15000;

  // Stops the page's start: page.mjs, when it runs, finds the page failed.
  function stop() {
    if (root.getAttribute('data-state') !== 'loading') return false;
    root.setAttribute('data-state', 'failed');
    document.getElementById('loading').hidden = true;
    document.getElementById('line').hidden = true; // no console will come to read it
    return true;
  }

  // Says why the page could not start, and offers to load it again.
  function tell(reason) {
    var status = document.getElementById('status');
    status.textContent = 'zinsrechner konnte nicht starten: ' + reason;
    status.focus(); // read out by a screen reader, as the focus
    var reload = document.getElementById('reload');
    reload.hidden = false;
    reload.addEventListener('click', function () {
      location.reload();
    });
  }

  function fail(reason) {
    if (stop()) tell(reason);
  }

  // The types a browser takes a script of the page as.
  var JAVASCRIPT = /^(text|application)\/(x-)?(javascript|ecmascript)$|^text\/(jscript|livescript|javascript1\.[0-5])$/;

  // The page could not use the file at `url`: asks the server for it once
  // more to say why. A file that is missing, or comes on asking again, may
  // be of another version than the page: the page is loaded once more.
  function fileFailed(url) {
    if (!stop()) return;
    var name = url.split('?')[0].split('/').pop();
    fetch(url, { cache: 'no-store' })
      .then(function (response) {
        // Read whole: a connection that breaks off fails here.
        return response.arrayBuffer().then(function () {
          return response;
        });
      })
      .then(
        function (response) {
          explain(name, response);
        },
        function () {
          tell('Die Verbindung brach ab, als ' + name + ' kam. Prüfen Sie die Verbindung und laden Sie die Seite neu.');
        }
      );
  }

  // Says why the script `name`, which the server answered with `response`
  // when asked again, did not serve; or loads the page once more.
  function explain(name, response) {
    var type = (response.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
    if (response.ok && !JAVASCRIPT.test(type)) {
      tell(
        'Der Server schickt ' + name + ' als „' + (type || 'ohne Typ') + '“; ein Browser nimmt sie nur als ' +
          'JavaScript (text/javascript) an. Der Server muss .js-Dateien so senden; ' +
          'das richtet ein, wer ihn betreibt.'
      );
    } else if (reloadOnce()) {
      return;
    } else if (!response.ok) {
      tell(
        'Der Server hat ' + name + ' nicht geliefert (Antwort ' + response.status + '). Laden Sie die Seite später neu; ' +
          'hilft das nicht, ist sie auf dem Server unvollständig.'
      );
    } else {
      tell(
        'Ein Teil der Seite (' + name + ') kam nicht an. Laden Sie die Seite neu; hilft das nicht, ' +
          'ist sie auf dem Server unvollständig oder ein Filter im Netz hält sie auf.'
      );
    }
  }

  // What the page's modules need that a browser of before 2017 may lack:
  // modules themselves (noModule came with them), promises, fetch, text
  // decoding and typed arrays. Everything newer that the page uses, it
  // detects and does without.
  function tooOld() {
    return (
      !('noModule' in HTMLScriptElement.prototype) ||
      typeof Promise !== 'function' ||
      typeof fetch !== 'function' ||
      typeof TextDecoder !== 'function' ||
      typeof Uint8Array !== 'function' ||
      typeof DataView !== 'function'
    );
  }

  // Asks for the program's file in the form this browser runs, and leaves
  // the request for the loader (program_form.mjs).
  function askForProgram() {
    var addresses = programAddresses(document);
    if (!addresses) return;
    var form = webAssemblyRuns() ? 'WebAssembly' : 'JavaScript';
    var address = form === 'WebAssembly' ? addresses.wasm : addresses.js;
    // eslint-disable-next-line compat/compat -- asked for first
    var abort = typeof AbortController === 'function' ? new AbortController() : null;
    var response = fetch(address, abort ? { signal: abort.signal } : {});
    // Its failure is the loader's to tell, when it takes the request.
    response['catch'](function () {});
    window[EARLY_REQUEST] = {
      form: form,
      address: address,
      response: response,
      abort: abort
        ? function () {
            abort.abort();
          }
        : null
    };
  }

  root.setAttribute('data-state', 'loading');
  if (tooOld()) {
    fail(
      'Dieser Browser ist zu alt für diese Seite: sie braucht JavaScript-Module, wie sie Chrome und Edge ab Version 61, ' +
        'Firefox ab 60 und Safari ab 11 haben. Bringen Sie ihn auf den neuesten Stand, oder nehmen Sie einen anderen.'
    );
    return;
  }
  document.getElementById('loading').hidden = false;
  askForProgram();
  typeEarly(document);
  var modules = document.querySelector('script[type="module"]');
  function moduleFailed() {
    fileFailed(modules.src);
  }
  // The error's own words, the engine's and in English, go to the console.
  function startFailed() {
    fail('Die Seite ist beim Start auf einen Fehler gestoßen. Laden Sie die Seite neu.');
  }
  var stall = setTimeout(function () {
    fail('Die Seite lädt ungewöhnlich lange. Prüfen Sie die Verbindung und laden Sie die Seite neu.');
  }, STARTUP_MS);
  modules.addEventListener('error', moduleFailed);
  window.addEventListener('error', startFailed);
  // Once the modules run, page.mjs shows the page's states: this script
  // stops listening and waiting.
  document.addEventListener('zins-modules-running', function handOver() {
    modules.removeEventListener('error', moduleFailed);
    window.removeEventListener('error', startFailed);
    clearTimeout(stall);
    document.removeEventListener('zins-modules-running', handOver);
  });
})();
