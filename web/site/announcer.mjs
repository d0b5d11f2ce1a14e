// @ts-check
// What a screen reader hears of the program, through the live log: what
// the program wrote since it last waited for input, said once when it
// waits again (or ends), as one entry; cut to its end where too long to
// read out; gone from the log after a while. Nothing is said before the
// page has loaded and a reader has had a moment to look at it. The log and
// the clock are given, so that node's test runner can check it alone
// (announcer.test.mjs).

// An announcement longer than this is cut to its end, with a note: a
// screen reader would read a long paste's answers for minutes.
const ANNOUNCED_CHARACTERS = 2000;
const ANNOUNCED_END = 400;
export const TOO_MUCH = 'Mehr Ausgabe, als sich vorlesen lässt; hier ihr Ende: ';
// How long an announcement stays in the hidden log: long enough to be
// read out, short enough that reading the page line by line does not meet
// it again below the screen.
export const ANNOUNCEMENT_MS = 7000;
// A screen reader takes no notice of a live log while the page still
// loads: what comes before then is announced once the page has loaded and
// the reader has had a moment to look at it.
export const AFTER_LOAD_MS = 1500;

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
export function announcement(text) {
  if (text.trim() === '') return '';
  return text.length > ANNOUNCED_CHARACTERS ? TOO_MUCH + endOf(text) : text;
}

/**
 * @template Entry
 * @typedef {object} Log Where announcements go.
 * @property {(words: string) => Entry} add puts an entry into the log
 * @property {(entry: Entry) => void} remove takes it out again
 * @property {() => void} clear empties the log
 */

/**
 * @typedef {object} Clock
 * @property {(work: () => void, ms: number) => unknown} after runs `work` in `ms`
 * @property {(timer: unknown) => void} cancel
 */

/** The browser's own clock (which a check may replace). */
const BROWSER_CLOCK = {
  after: (/** @type {() => void} */ work, /** @type {number} */ ms) => setTimeout(work, ms),
  cancel: (/** @type {unknown} */ timer) => clearTimeout(/** @type {ReturnType<typeof setTimeout>} */ (timer)),
};

/**
 * The live log `element` as a Log: an entry is a paragraph of its own.
 * @param {HTMLElement} element
 * @returns {Log<HTMLParagraphElement>}
 */
export function logOn(element) {
  return {
    add(words) {
      const entry = document.createElement('p');
      entry.textContent = words;
      element.append(entry);
      return entry;
    },
    remove: (entry) => entry.remove(),
    clear() {
      element.textContent = '';
    },
  };
}

/**
 * The announcer of one console, saying into `log`.
 * @template Entry
 * @param {Log<Entry>} log
 * @param {{loaded: boolean, clock?: Clock}} options `loaded`: the page has
 *   loaded already (else pageLoaded() says when)
 */
export function createAnnouncer(log, { loaded, clock = BROWSER_CLOCK }) {
  /** @type {Set<unknown>} */
  const timers = new Set();
  let heard = loaded; // a screen reader hears the log
  let unsaid = ''; // written since the program last waited
  let namedOnFocus = ''; // the first prompt, which the typing line says as it takes the focus

  /**
   * @param {() => void} work
   * @param {number} ms
   */
  function later(work, ms) {
    const timer = clock.after(() => {
      timers.delete(timer);
      work();
    }, ms);
    timers.add(timer);
  }

  // What was to be said in order before the log is heard: said once it
  // is (sayInOrder).
  /** @type {string[]} */
  let waiting = [];

  /** @param {string} text */
  function say(text) {
    const words = announcement(text);
    if (words === '') return;
    const entry = log.add(words);
    later(() => log.remove(entry), ANNOUNCEMENT_MS);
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

  function sayUnsaid() {
    if (heard) say(takeUnsaid());
  }

  return {
    /** Whether a screen reader hears the log now. */
    heard: () => heard,

    /**
     * The page has loaded: AFTER_LOAD_MS later the log is heard, `then`
     * runs (the typing line takes its name), and what is unsaid is said.
     * @param {() => void} then
     */
    pageLoaded(then) {
      if (heard) return;
      later(() => {
        heard = true;
        then();
        sayUnsaid();
        for (const words of waiting.splice(0)) say(words);
      }, AFTER_LOAD_MS);
    },

    /**
     * The program wrote `text`: it is said when the program next waits.
     * @param {string} text
     */
    wrote(text) {
      unsaid += text;
    },

    /**
     * The typing line takes the focus named by `prompt`, which it says
     * itself: left out of the announcement.
     * @param {string} prompt
     */
    namedByFocus(prompt) {
      namedOnFocus = prompt;
    },

    /** The program waits: what it wrote since it last waited is said, once. */
    sayUnsaid,

    /**
     * The program ended: what it wrote since it last waited, as it would
     * be said, for the news of the end to say ('' where nothing), also
     * before the log is heard, so that the end is never heard before what
     * the program wrote before it.
     */
    lastWords: () => announcement(takeUnsaid()),

    /**
     * Says `words` at once.
     * @param {string} words
     */
    say,

    /**
     * Says `words` at once where the log is heard, or else once it is,
     * after what the program wrote before them.
     * @param {string} words
     */
    sayInOrder(words) {
      if (heard) say(words);
      else if (words !== '') waiting.push(words);
    },

    /** A new run: nothing unsaid, and the log empty. */
    reset() {
      unsaid = '';
      namedOnFocus = '';
      waiting = [];
      log.clear();
    },

    /** Cancels every timer it set. */
    remove() {
      for (const timer of timers) clock.cancel(timer);
      timers.clear();
    },
  };
}
