// @ts-check
// Lines typed before the page's modules run. The page's first screen stands
// from its first paint, and its typing line with it: boot.mjs shows the
// line and takes each line sent by Enter (or by a touch keyboard's submit)
// before the console is there, echoing it as typed. The console takes them
// over as it starts (console.mjs standing()): it echoes them as it echoes
// any line and hands them to the program in order. Written in ES5: boot.mjs
// runs it.

/**
 * What was typed before the console: the first screen as the page came
 * with it, and the lines sent since, as typed.
 * @typedef {object} EarlyTyping
 * @property {string} screen
 * @property {string[]} lines
 */

/** The name on window of what boot.mjs takes, with what stops it. */
var EARLY_TYPING = 'zinsTypedEarly';

/**
 * Shows the typing line of `page` and takes the lines sent on it until
 * takeEarlyTyping() is called.
 * @param {Document} page
 */
export function typeEarly(page) {
  var line = /** @type {HTMLInputElement | null} */ (page.getElementById('line'));
  var output = page.getElementById('output');
  var form = page.getElementById('typing');
  if (!line || !output || !form) return;
  /** @type {EarlyTyping} */
  var typed = { screen: output.textContent || '', lines: [] };
  /** @param {Event} event */
  function send(event) {
    event.preventDefault();
    var text = /** @type {HTMLInputElement} */ (line).value;
    typed.lines.push(text);
    /** @type {HTMLElement} */ (output).appendChild(page.createTextNode(text + '\n'));
    /** @type {HTMLInputElement} */ (line).value = '';
  }
  /** @param {KeyboardEvent} event */
  function onKey(event) {
    var plain = !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
    if (event.key === 'Enter' && plain && !event.isComposing && event.keyCode !== 229) send(event);
  }
  line.addEventListener('keydown', onKey);
  form.addEventListener('submit', send);
  line.hidden = false;
  /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (window))[EARLY_TYPING] = {
    typed: typed,
    stop: function () {
      /** @type {HTMLInputElement} */ (line).removeEventListener('keydown', onKey);
      /** @type {HTMLElement} */ (form).removeEventListener('submit', send);
    },
  };
}

/**
 * What was typed before the console, the early listeners stopped; null
 * where boot.mjs did not run (a server's policy that refuses it).
 * @returns {EarlyTyping | null}
 */
export function takeEarlyTyping() {
  var scope = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (window));
  var early = /** @type {{typed: EarlyTyping, stop: () => void} | undefined} */ (scope[EARLY_TYPING]);
  delete scope[EARLY_TYPING];
  if (!early) return null;
  early.stop();
  return early.typed;
}
