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
// (line_discipline.mjs: key to action), with the typing line's listeners
// (wireTyping below). Every listener, timer and frame the console adds
// goes with remove().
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
 * @typedef {(target: EventTarget, type: string, handler: (event: any) => void, options?: {once?: boolean}) => void} Listen
 *   listens to `type` on `target` until the console is removed
 */

/**
 * Listeners and timers that all go at once: an AbortSignal would do it for
 * the listeners, but browsers before 2021 ignore the option.
 */
function disposables() {
  /** @type {(() => void)[]} */
  const listeners = [];
  /** @type {Set<ReturnType<typeof setTimeout>>} */
  const timers = new Set();
  return {
    /** @type {Listen} */
    listen(target, type, handler, options = {}) {
      target.addEventListener(type, handler, options);
      listeners.push(() => target.removeEventListener(type, handler));
    },
    /**
     * Runs `work` in `ms`, unless removed first.
     * @param {() => void} work
     * @param {number} ms
     */
    later(work, ms) {
      const timer = setTimeout(() => {
        timers.delete(timer);
        work();
      }, ms);
      timers.add(timer);
    },
    removeAll() {
      for (const unlisten of listeners.splice(0)) unlisten();
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    },
  };
}

/**
 * The typing line's input: its keys, a paste, a click on the screen, a
 * touch keyboard's submit and the buttons for keys it lacks, each as the
 * line discipline says. `send(text, lineEnd)` hands on what was typed.
 * @param {ConsoleElements} elements
 * @param {{listen: Listen, later: (work: () => void, ms: number) => void, interrupt: () => void,
 *   send: (texts: string[], last: string | null) => void, say: (words: string) => void,
 *   keepLineInView: () => void}} parts
 */
function wireTyping(elements, { listen, later, interrupt, send, say, keepLineInView }) {
  const { screen, line, form, keys } = elements;
  let afterEscape = false;

  /** @param {string} text */
  function typeAtCursor(text) {
    const start = line.selectionStart ?? line.value.length;
    const end = line.selectionEnd ?? start;
    line.setRangeText(text, start, end, 'end');
  }

  /**
   * Hands on what is typed, the line emptied: with a line end, or
   * without (Ctrl+D).
   * @param {boolean} withLineEnd
   */
  function sendTyped(withLineEnd) {
    if (line.hidden) return;
    const typed = line.value;
    line.value = '';
    if (withLineEnd) send([typed], null);
    else send([], typed);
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
      interrupt();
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
    send(lines, null);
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
  // A press on the typing line that gives it the focus takes the focus
  // itself, so that the browser's caret does not first land in the
  // screen's text around it: a screen reader would read that line, the
  // question, before the line's own name, the question again.
  listen(line, 'mousedown', (event) => {
    if (document.activeElement === line) return;
    event.preventDefault();
    line.focus();
  });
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
  listen(line, 'focus', () => later(keepLineInView, 300)); // after a touch keyboard opens
  listen(elements.ctrlZ, 'click', () => {
    typeAtCursor(CTRL_Z_MARK);
    line.focus();
  });
  listen(elements.endInput, 'click', () => {
    sendTyped(false);
    line.focus();
  });
}

/**
 * The questions of a run: where the program waits for input, the typing
 * line is named by the prompt and what is new is announced, once. At the
 * first question the line takes the focus, named by that question when a
 * screen reader first meets it, which then leaves it out of the
 * announcement.
 * @param {ConsoleElements} elements
 * @param {ReturnType<typeof createScreen>} view
 * @param {ReturnType<typeof createAnnouncer>} announcer
 * @param {Listen} listen
 */
function createQuestions({ screen, line }, view, announcer, listen) {
  let asked = false; // the program has waited for input in this run
  let unnamed = ''; // the name the typing line takes once the log is heard

  // The typing line takes the focus at the first question, once the page
  // has loaded: a screen reader that meets a focus while the page still
  // loads may stay in its reading mode and take the keys typed for its
  // own commands. Where the focus is nowhere, or on the screen itself (a
  // click on it before the console was there), it moves into the line.
  function focusOnceLoaded() {
    if (document.readyState === 'complete') {
      line.focus();
      return;
    }
    const free = () => [null, document.body, screen].includes(/** @type {HTMLElement | null} */ (document.activeElement));
    listen(window, 'load', () => !line.hidden && free() && line.focus(), { once: true });
  }

  /** @param {string} name */
  function nameLine(name) {
    if (line.getAttribute('aria-label') !== name) line.setAttribute('aria-label', name);
  }

  // A question asked while the page loads names the line only once the log
  // is heard, and is announced: a screen reader may take a focus that
  // comes with the page's own in silence, and would never say it.
  if (!announcer.heard()) {
    const named = () => {
      if (unnamed !== '') nameLine(unnamed);
      unnamed = '';
    };
    listen(window, 'load', () => announcer.pageLoaded(named), { once: true });
  }

  return {
    /** A new run: nothing asked yet. */
    reset() {
      asked = false;
      unnamed = '';
    },
    /** The program waits for input. */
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
  };
}

/**
 * The console on `elements`, handing lines to `host`.
 * @param {ConsoleElements} elements
 * @param {ConsoleHost} host
 */
export function createConsole(elements, host) {
  const { line, keys, announce } = elements;
  const { listen, later, removeAll } = disposables();
  const view = createScreen(elements);
  const announcer = createAnnouncer(logOn(announce), { loaded: document.readyState === 'complete' });
  const questions = createQuestions(elements, view, announcer, listen);
  // While the screen the page came with stands for the program's (see
  // standing()): the echoes of the lines typed ahead of the program.
  /** @type {string | null} */
  let typedAhead = null;

  /**
   * Hands the program `lines`, each with a line end, then `last` without
   * one (Ctrl+D), echoing them as a terminal does.
   * @param {string[]} lines
   * @param {string | null} last
   */
  function send(lines, last) {
    const echo = lines.map((typed) => `${echoOf(typed)}\n`).join('') + (last === null ? '' : echoOf(last));
    view.show(echo);
    if (typedAhead !== null) typedAhead += echo;
    for (const typed of lines) host.send([...lineBytes(typed), 0x0a]);
    if (last !== null) host.send(lineBytes(last));
  }

  wireTyping(elements, {
    listen,
    later,
    interrupt: () => host.interrupt(),
    send,
    say: announcer.say,
    keepLineInView: view.keepLineInView,
  });
  listen(window, 'resize', view.fitLine);
  // A touch keyboard that opens resizes the visual viewport (where the
  // browser has one, from 2019 on) and then focuses the line.
  if (window.visualViewport) listen(window.visualViewport, 'resize', view.keepLineInView);

  /**
   * A new run: the typing line shows (where it is `typing`), nothing is
   * asked or said yet.
   * @param {boolean} typing
   */
  function begin(typing) {
    announcer.reset();
    questions.reset();
    line.value = '';
    typedAhead = null;
    keys.hidden = !typing;
    line.hidden = !typing;
    view.fitLine();
  }

  return {
    /**
     * Empties the screen for a new run; the typing line shows, unless the
     * run reads no keys (`typing` false: a file is its input).
     * @param {boolean} [typing]
     */
    start(typing = true) {
      view.clear();
      begin(typing);
    },

    /**
     * A run on the screen the page came with, the program's first screen,
     * before the program has come: the typing line shows and takes keys,
     * and the screen is the first question, announced once (see ask()).
     * The lines typed are queued by the host and echoed, until takeOver().
     */
    standing() {
      begin(true);
      typedAhead = '';
      announcer.wrote(view.text());
      questions.ask();
    },

    /**
     * The program has come and written `written` up to its first read.
     * Where that is the standing screen, the console goes on after it,
     * nothing said again; else the program's own output takes its place
     * from where the two part, the lines typed ahead echoed after it, and
     * is announced at the next question.
     * @param {string} written
     */
    takeOver(written) {
      const ahead = typedAhead ?? '';
      typedAhead = null;
      if (view.text() === written + ahead) return;
      view.rewrite(written + ahead);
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

    /** The program waits for input (see createQuestions). */
    ask: questions.ask,

    /**
     * The program has ended: the typing line and its keys go; the screen
     * stays as it is. What it wrote since it last waited is not announced
     * but handed back, to be said with the news of the end (see announce):
     * an announcement made as the focus moves would be said after what
     * the focus says, the reverse of the screen.
     * @returns {{hadFocus: boolean, lastWords: string}} whether the typing
     *   line or its keys had the focus; the last words, as announced (cut
     *   where too long; '' where none)
     */
    end() {
      const lastWords = announcer.lastWords();
      const hadFocus = document.activeElement === line || keys.contains(document.activeElement);
      line.hidden = true;
      keys.hidden = true;
      return { hadFocus, lastWords };
    },

    /**
     * Puts `words` from end() into the live log, where the focus stays:
     * at once, or where the log is not heard yet, once it is.
     * @param {string} words
     */
    announce: announcer.sayInOrder,

    /** The screen's text. */
    text: view.text,

    /** Removes every listener, timer and animation frame the console added. */
    remove() {
      removeAll();
      announcer.remove();
      view.remove();
    },
  };
}
