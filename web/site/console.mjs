// @ts-check
// The page's console: the program's screen as text, the typing line after
// the prompt, the keys, a paste and the focus, and the live log that a
// screen reader announces. The program's output is text on the screen;
// what is typed goes into a native input line that stands where the
// cursor is. Enter hands the program the line, as a terminal in line mode
// does, and the line is echoed onto the screen.
//
// A screen reader hears each question once: what the program wrote since
// it last waited for input is announced when it waits again (or ends),
// as one entry, and the typing line is then named by the prompt, as the
// program wrote it. What the user types is not announced, since the user's
// own keys are heard as typed.
//
// What the keys do is decided in line_discipline.mjs. Every listener the
// console adds goes with remove().
import { CTRL_Z_MARK, echoOf, keyAction, lineBytes, pastePieces } from './line_discipline.mjs';

// An announcement longer than this is cut to its end, with a note: a
// screen reader would read a long paste's answers for minutes.
const ANNOUNCED_CHARACTERS = 2000;
const ANNOUNCED_END = 400;
const TOO_MUCH = 'Mehr Ausgabe, als sich vorlesen lässt; hier ihr Ende: ';
// How long an announcement stays in the hidden log: long enough to be
// read out, short enough that reading the page line by line does not meet
// it again below the screen.
const ANNOUNCEMENT_MS = 7000;
// A screen reader takes no notice of a live log while the page still
// loads: what comes before then is announced once the page has loaded and
// the reader has had a moment to look at it.
const AFTER_LOAD_MS = 1500;

/**
 * The last ANNOUNCED_END characters of `text`, from a line's start where
 * one lies in them.
 * @param {string} text
 */
function endOf(text) {
  const from = text.length - ANNOUNCED_END;
  const lineStart = text.indexOf('\n', from);
  return lineStart < 0 ? text.slice(from) : text.slice(lineStart + 1);
}

/**
 * `text` as the live log says it: cut to its end, with a note, where too
 * long to read out; '' where it is blank.
 * @param {string} text
 */
function announcement(text) {
  if (text.trim() === '') return '';
  return text.length > ANNOUNCED_CHARACTERS ? TOO_MUCH + endOf(text) : text;
}

/**
 * @typedef {object} ConsoleElements The page's elements the console uses.
 * @property {HTMLPreElement} screen the console, with the output and the line
 * @property {HTMLSpanElement} output the program's text
 * @property {HTMLInputElement} line the typing line
 * @property {HTMLFormElement} form the line's form, submitted by touch keyboards
 * @property {HTMLDivElement} keys the buttons for keys a touch keyboard lacks
 * @property {HTMLButtonElement} ctrlZ
 * @property {HTMLButtonElement} endInput
 * @property {HTMLDivElement} announce the live log
 */

/**
 * @typedef {object} ConsoleHost What the console hands on.
 * @property {(bytes: number[]) => void} send a line for the program (an empty
 *   one: the end of input)
 * @property {() => void} interrupt Ctrl+C without a selection
 */

/**
 * The console on `elements`, handing lines to `host`.
 * @param {ConsoleElements} elements
 * @param {ConsoleHost} host
 */
export function createConsole(elements, host) {
  const { screen, output, line, form, keys, announce } = elements;
  // Every listener the console adds, to remove them all: an AbortSignal
  // would do it, but browsers before 2021 ignore the option.
  /** @type {(() => void)[]} */
  const listeners = [];
  /**
   * Listens to `type` on `target` until remove().
   * @param {EventTarget} target
   * @param {string} type
   * @param {(event: any) => void} handler
   * @param {{once?: boolean}} [options]
   */
  const listen = (target, type, handler, options = {}) => {
    target.addEventListener(type, handler, options);
    listeners.push(() => target.removeEventListener(type, handler));
  };
  /** @type {Set<ReturnType<typeof setTimeout>>} */
  const timers = new Set();
  let afterEscape = false;
  let asked = false; // the program has waited for input in this run
  let unsaid = ''; // written since the program last waited
  let lastLine = ''; // the screen's last line: the prompt, as written
  let namedOnFocus = ''; // the first prompt, which the typing line says as it takes the focus
  let unnamed = ''; // the name the typing line takes once the page has loaded
  let loaded = document.readyState === 'complete';
  let fitting = 0; // the animation frame that fits the line, while one is asked for

  /**
   * @param {() => void} work
   * @param {number} ms
   */
  function later(work, ms) {
    const timer = setTimeout(() => {
      timers.delete(timer);
      work();
    }, ms);
    timers.add(timer);
  }

  // Shows `text` at the end of the screen; a line end is LF alone.
  /** @param {string} text */
  function show(text) {
    output.append(text);
    const end = text.lastIndexOf('\n');
    lastLine = end < 0 ? lastLine + text : text.slice(end + 1);
    fitLine();
  }

  // Puts `text` into the live log, cut to its end where too long to read
  // out, for ANNOUNCEMENT_MS; nothing where it is blank.
  /** @param {string} text */
  function say(text) {
    const words = announcement(text);
    if (words === '') return;
    const entry = document.createElement('p');
    entry.textContent = words;
    announce.append(entry);
    later(() => entry.remove(), ANNOUNCEMENT_MS);
  }

  // The typing line takes the focus at the first question, once the page
  // has loaded: a screen reader that meets a focus while the page still
  // loads may stay in its reading mode and take the keys typed for its
  // own commands.
  function focusOnceLoaded() {
    if (document.readyState === 'complete') {
      line.focus();
      return;
    }
    listen(
      window,
      'load',
      () => {
        if (!line.hidden && (document.activeElement === null || document.activeElement === document.body)) line.focus();
      },
      { once: true },
    );
  }

  // Names the typing line by the question it answers.
  /** @param {string} name */
  function nameLine(name) {
    if (line.getAttribute('aria-label') !== name) line.setAttribute('aria-label', name);
  }

  // Announces what the program wrote since it last waited, once the page
  // has loaded; a first prompt that named the typing line as it took the
  // focus is left out, since the line said it. A question asked while the
  // page loads names the line only once it has loaded, and is announced:
  // a screen reader may take a focus that comes with the page's own in
  // silence, and would never say it.
  function sayUnsaid() {
    if (loaded) say(takeUnsaid());
  }

  // What the program wrote since it last waited, less a first prompt that
  // the typing line says; from now on it counts as said.
  function takeUnsaid() {
    const named = namedOnFocus.trim() !== '' && unsaid.endsWith(namedOnFocus);
    const text = named ? unsaid.slice(0, -namedOnFocus.length) : unsaid;
    unsaid = '';
    namedOnFocus = '';
    return text;
  }

  // The typing line fills the rest of the screen line after the prompt;
  // where less than its least width (page.css) is left there, it stands on
  // a line of its own, as a narrow terminal wraps. Measured, not counted in
  // characters, so that it holds with any font, spacing or zoom.
  function fitLine() {
    if (fitting) return;
    fitting = requestAnimationFrame(() => {
      fitting = 0;
      if (line.hidden) return;
      line.style.width = '';
      const style = getComputedStyle(screen);
      const right =
        screen.getBoundingClientRect().right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth);
      const room = Math.floor(right - line.getBoundingClientRect().left) - 1;
      if (room > line.offsetWidth) line.style.width = `${room}px`;
      keepLineInView();
    });
  }

  // Scrolls the page so far that the typing line is in view, to the view's
  // nearer edge; in view, nothing moves. Measured and scrolled by hand, not
  // with scrollIntoView's options: Safari and iOS before 14 read an options
  // object as true, and would put the line at the top of the view on every
  // write. The view is the visual viewport where there is one, which a
  // touch keyboard shrinks.
  function keepLineInView() {
    if (document.activeElement !== line) return;
    const view = window.visualViewport;
    const top = view ? view.offsetTop : 0;
    const bottom = view ? view.offsetTop + view.height : window.innerHeight;
    const place = line.getBoundingClientRect();
    if (place.bottom > bottom) window.scrollBy(0, Math.ceil(place.bottom - bottom));
    else if (place.top < top) window.scrollBy(0, Math.floor(place.top - top));
  }

  /**
   * Hands the program what is typed, echoing it as a terminal does.
   * @param {boolean} withLineEnd
   */
  function sendTyped(withLineEnd) {
    if (line.hidden) return;
    const typed = line.value;
    line.value = '';
    show(echoOf(typed) + (withLineEnd ? '\n' : ''));
    host.send([...lineBytes(typed), ...(withLineEnd ? [0x0a] : [])]);
  }

  /** @param {string} text */
  function typeAtCursor(text) {
    const start = line.selectionStart ?? line.value.length;
    const end = line.selectionEnd ?? start;
    line.setRangeText(text, start, end, 'end');
  }

  // The selected text: in the input line, or anywhere on the page.
  function selectedText() {
    if (document.activeElement === line && line.selectionStart !== line.selectionEnd) {
      return line.value.slice(line.selectionStart ?? 0, line.selectionEnd ?? 0);
    }
    return window.getSelection()?.toString() ?? '';
  }

  // Writes `text` to the clipboard for Ctrl+Shift+C, or says why it could
  // not: over plain http, or where the browser refuses, there is no
  // clipboard to write to, and Ctrl+C still copies.
  /** @param {string} text */
  function copy(text) {
    const failed = () => say('Kopieren ging nicht; Strg+C kopiert Markiertes auch.');
    if (!navigator.clipboard) {
      failed();
      return;
    }
    // eslint-disable-next-line compat/compat -- asked for first
    navigator.clipboard.writeText(text).catch(failed);
  }

  // What the key actions of the typing line do there.
  /** @type {Partial<Record<string, () => void>>} */
  const LINE_ACTIONS = {
    'send-line': () => sendTyped(true),
    'send-typed': () => sendTyped(false),
    'end-input': () => sendTyped(false),
    'ctrl-z': () => typeAtCursor(CTRL_Z_MARK),
    tab: () => typeAtCursor('\t'),
  };

  /** @param {KeyboardEvent} event */
  function onKey(event) {
    const selection = selectedText();
    const action = keyAction(event, { lineEmpty: line.value === '', selection: selection !== '', afterEscape });
    afterEscape = action === 'escape';
    if (action === 'copy') {
      event.preventDefault();
      copy(selection);
    } else if (action === 'interrupt' && !line.hidden) {
      event.preventDefault();
      host.interrupt();
    } else if (action && event.target === line) {
      const act = LINE_ACTIONS[action];
      if (!act) return;
      event.preventDefault();
      act();
    }
  }

  // A paste is typed text; each line end in it sends the line so far. The
  // lines go to the program and onto the screen at once, whatever their
  // number.
  /** @param {ClipboardEvent} event */
  function onPaste(event) {
    event.preventDefault();
    const pieces = pastePieces(event.clipboardData?.getData('text/plain') ?? '');
    typeAtCursor(pieces[0]);
    if (pieces.length === 1 || line.hidden) return;
    const lines = [line.value, ...pieces.slice(1, -1)];
    line.value = '';
    typeAtCursor(pieces[pieces.length - 1]);
    show(`${lines.map(echoOf).join('\n')}\n`);
    for (const sent of lines) host.send([...lineBytes(sent), 0x0a]);
  }

  // A click or tap on the console, other than to select text, puts the
  // caret into the typing line, as on a terminal (and brings up a phone's
  // keyboard).
  function onScreenClick() {
    if (line.hidden || document.activeElement === line) return;
    if (window.getSelection()?.isCollapsed === false) return;
    line.focus();
  }

  listen(line, 'paste', onPaste);
  listen(screen, 'click', onScreenClick);
  listen(window, 'resize', fitLine);
  // Enter is taken at its key; a touch keyboard whose Enter key sends no
  // key event submits the line's form instead.
  listen(form, 'submit', (event) => {
    event.preventDefault();
    sendTyped(true);
  });
  // The keys are the console's where it has the focus: on the screen (the
  // typing line within it) and on its own buttons. Elsewhere on the page
  // Ctrl+C is the browser's.
  listen(screen, 'keydown', onKey);
  listen(keys, 'keydown', onKey);
  // A touch keyboard that opens resizes the visual viewport (where the
  // browser has one, from 2019 on) and then focuses the line.
  if (window.visualViewport) listen(window.visualViewport, 'resize', keepLineInView);
  listen(line, 'focus', () => later(keepLineInView, 300)); // after a touch keyboard opens
  listen(elements.ctrlZ, 'click', () => {
    typeAtCursor(CTRL_Z_MARK);
    line.focus();
  });
  listen(elements.endInput, 'click', () => {
    sendTyped(false);
    line.focus();
  });
  if (!loaded) {
    listen(
      window,
      'load',
      () =>
        later(() => {
          loaded = true;
          if (unnamed !== '') nameLine(unnamed);
          unnamed = '';
          sayUnsaid();
        }, AFTER_LOAD_MS),
      { once: true },
    );
  }

  return {
    /** Empties the screen for a new run; the typing line shows. */
    start() {
      output.textContent = '';
      announce.textContent = '';
      line.value = '';
      asked = false;
      unsaid = '';
      lastLine = '';
      namedOnFocus = '';
      unnamed = '';
      keys.hidden = false;
      line.hidden = false;
      fitLine();
    },

    /**
     * Shows what the program wrote (line ends LF alone); it is announced
     * when the program next waits or ends.
     * @param {string} text
     */
    write(text) {
      show(text);
      unsaid += text;
    },

    /**
     * The program waits for input: the typing line is named by the prompt
     * and what is new is announced, once. At the first question of a run
     * the line takes the focus, named by that question when a screen
     * reader first meets it.
     */
    ask() {
      const name = lastLine.trim() || 'Eingabe';
      if (loaded) nameLine(name);
      else unnamed = name;
      if (!asked) {
        asked = true;
        if (loaded) namedOnFocus = lastLine;
        focusOnceLoaded();
      }
      sayUnsaid();
    },

    /**
     * The program has ended: the typing line and its keys go; the screen
     * stays as it is. What it wrote since it last waited is not announced
     * but handed back, to be said with the news of the end (see announce):
     * an announcement made as the focus moves would be said after what
     * the focus says, the reverse of the screen.
     * @returns {{hadFocus: boolean, lastWords: string}} whether the typing
     *   line or its keys had the focus; the last words, as announced
     *   (cut where too long; '' where none, or before the page has loaded,
     *   which announces them itself)
     */
    end() {
      const lastWords = loaded ? announcement(takeUnsaid()) : '';
      const hadFocus = document.activeElement === line || keys.contains(document.activeElement);
      line.hidden = true;
      keys.hidden = true;
      return { hadFocus, lastWords };
    },

    /**
     * Puts `words` from end() into the live log, where the focus stays.
     * @param {string} words
     */
    announce(words) {
      say(words);
    },

    /** The screen's text. */
    text: () => output.textContent ?? '',

    /** Removes every listener, timer and animation frame the console added. */
    remove() {
      for (const unlisten of listeners.splice(0)) unlisten();
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      cancelAnimationFrame(fitting);
      fitting = 0;
    },
  };
}
