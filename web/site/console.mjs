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
// It wires three parts, each with its own state: the screen (screen.mjs:
// writing, the last line, the typing line's place), the announcer
// (announcer.mjs: what is said, when, and when it leaves) and the keys
// (line_discipline.mjs: key to action). Every listener, timer and frame
// the console adds goes with remove().
import { createAnnouncer, logOn } from './announcer.mjs';
import { CTRL_Z_MARK, echoOf, keyAction, lineBytes, pastePieces } from './line_discipline.mjs';
import { createScreen } from './screen.mjs';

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
  const { screen, line, form, keys, announce } = elements;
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
  const view = createScreen(elements);
  const announcer = createAnnouncer(logOn(announce), { loaded: document.readyState === 'complete' });
  /** @type {Set<ReturnType<typeof setTimeout>>} */
  const timers = new Set();
  let afterEscape = false;
  let asked = false; // the program has waited for input in this run
  let unnamed = ''; // the name the typing line takes once the log is heard
  // While the screen the page came with stands for the program's (see
  // standing()): the echoes of the lines typed ahead of the program.
  /** @type {string | null} */
  let typedAhead = null;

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

  /**
   * Hands the program what is typed, echoing it as a terminal does.
   * @param {boolean} withLineEnd
   */
  function sendTyped(withLineEnd) {
    if (line.hidden) return;
    const typed = line.value;
    line.value = '';
    echo(echoOf(typed) + (withLineEnd ? '\n' : ''));
    host.send([...lineBytes(typed), ...(withLineEnd ? [0x0a] : [])]);
  }

  /**
   * Shows the echo of what was sent, as a terminal echoes typeahead.
   * @param {string} text
   */
  function echo(text) {
    view.show(text);
    if (typedAhead !== null) typedAhead += text;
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
    const failed = () => announcer.say('Kopieren ging nicht; Strg+C kopiert Markiertes auch.');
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
    echo(`${lines.map(echoOf).join('\n')}\n`);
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
  listen(window, 'resize', view.fitLine);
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
  if (window.visualViewport) listen(window.visualViewport, 'resize', view.keepLineInView);
  listen(line, 'focus', () => later(view.keepLineInView, 300)); // after a touch keyboard opens
  listen(elements.ctrlZ, 'click', () => {
    typeAtCursor(CTRL_Z_MARK);
    line.focus();
  });
  listen(elements.endInput, 'click', () => {
    sendTyped(false);
    line.focus();
  });
  // A question asked while the page loads names the line only once the log
  // is heard, and is announced: a screen reader may take a focus that
  // comes with the page's own in silence, and would never say it.
  if (!announcer.heard()) {
    listen(
      window,
      'load',
      () =>
        announcer.pageLoaded(() => {
          if (unnamed !== '') nameLine(unnamed);
          unnamed = '';
        }),
      { once: true },
    );
  }

  /** A new run: the typing line shows, nothing is asked or said yet. */
  function begin() {
    announcer.reset();
    line.value = '';
    asked = false;
    unnamed = '';
    typedAhead = null;
    keys.hidden = false;
    line.hidden = false;
    view.fitLine();
  }

  const terminal = {
    /** Empties the screen for a new run; the typing line shows. */
    start() {
      view.clear();
      begin();
    },

    /**
     * A run on the screen the page came with, the program's first screen,
     * before the program has come: the typing line shows and takes keys,
     * and the screen is the first question, announced once (see ask()).
     * The lines typed are queued by the host and echoed, until takeOver();
     * those typed before the console was there (`early`, typed_early.mjs)
     * first, echoed and handed on as any line is.
     * @param {import('./typed_early.mjs').EarlyTyping | null} early
     */
    standing(early) {
      if (early) {
        view.clear();
        view.show(early.screen);
      }
      begin();
      typedAhead = '';
      announcer.wrote(view.text());
      terminal.ask();
      for (const typed of early ? early.lines : []) {
        echo(`${echoOf(typed)}\n`);
        host.send([...lineBytes(typed), 0x0a]);
      }
    },

    /**
     * The program has come and written `written` up to its first read.
     * Where that is the standing screen, the console goes on after it,
     * nothing said again; else the program's own output replaces it, the
     * lines typed ahead echoed after it, and is announced at the next
     * question.
     * @param {string} written
     */
    takeOver(written) {
      const ahead = typedAhead ?? '';
      typedAhead = null;
      if (view.text() === written + ahead) return;
      view.clear();
      view.show(written + ahead);
      announcer.reset();
      announcer.wrote(written);
    },

    /**
     * Shows what the program wrote (line ends LF alone); it is announced
     * when the program next waits or ends.
     * @param {string} text
     */
    write(text) {
      view.show(text);
      announcer.wrote(text);
    },

    /**
     * The program waits for input: the typing line is named by the prompt
     * and what is new is announced, once. At the first question of a run
     * the line takes the focus, named by that question when a screen
     * reader first meets it, which then leaves it out of the announcement.
     */
    ask() {
      const prompt = view.lastLine();
      const name = prompt.trim() || 'Eingabe';
      if (announcer.heard()) nameLine(name);
      else unnamed = name;
      if (!asked) {
        asked = true;
        if (announcer.heard()) announcer.namedByFocus(prompt);
        focusOnceLoaded();
      }
      announcer.sayUnsaid();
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
      const lastWords = announcer.lastWords();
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
      announcer.say(words);
    },

    /** The screen's text. */
    text: view.text,

    /** Removes every listener, timer and animation frame the console added. */
    remove() {
      for (const unlisten of listeners.splice(0)) unlisten();
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      announcer.remove();
      view.remove();
    },
  };
  return terminal;
}
