// @ts-check
// The web page: loads the program, runs it on the page's console
// (console.mjs), and shows the page's states, from loading to the end of a
// run, with what went wrong in words a user can act on. It also keeps the
// page for use without a connection (offline.js) and shows tests what the
// program wrote (window.zins).
//
// The page comes with the program's first screen, which the build took
// from the program (what it writes before it first reads), and with this
// module inline: the console starts on that screen as soon as the page's
// bytes are in, and takes lines typed ahead while the program is still on
// its way. The program's own output up to its first read then takes its
// place, where it differs (a page and a program of two builds).
import { decode } from './code_page.mjs';
import { createConsole } from './console.mjs';
import { fileInput, unreadableText } from './file_input.mjs';
import { KeptBytes, saveFile } from './keeping.mjs';
import { LineQueue } from './line_discipline.mjs';
import { LoadError, loadProgram } from './loader.mjs';
import { START_FAULT, markStarted, pageModule, showFailed } from './page_mark.mjs';
import { programAddresses } from './program_form.mjs';
import { forgetReload, reloadOnce } from './reload.mjs';
import { Errno, FileType, HostError, runProgram } from './wasi_host.mjs';

/**
 * The element with `id`, of the type the page has there.
 * @template {HTMLElement} T
 * @param {string} id
 * @param {new () => T} type
 * @returns {T}
 */
function element(id, type) {
  const found = document.getElementById(id);
  if (!(found instanceof type)) throw new Error(`the page has no #${id}`);
  return found;
}

const screen = element('screen', HTMLPreElement);
const output = element('output', HTMLSpanElement);
// A plain block, not a paragraph: Chromium names a focusable paragraph by
// its text, and Orca then reads the name and the text, the end twice.
const statusLine = element('status', HTMLDivElement);
const restartButton = element('restart', HTMLButtonElement);
const reloadButton = element('reload', HTMLButtonElement);
const loading = element('loading', HTMLParagraphElement);
const files = element('files', HTMLDivElement);
const fileChooser = element('file-chooser', HTMLInputElement);
const saveInputButton = element('save-input', HTMLButtonElement);

const terminal = createConsole(
  {
    screen,
    output,
    line: element('line', HTMLInputElement),
    form: element('typing', HTMLFormElement),
    keys: element('keys', HTMLDivElement),
    ctrlZ: element('ctrl-z', HTMLButtonElement),
    endInput: element('end-input', HTMLButtonElement),
    announce: element('announce', HTMLDivElement),
  },
  {
    send: (bytes) => {
      if ((state.name === 'running' || state.name === 'loading') && state.queue) state.queue.send(bytes);
    },
    interrupt: () => {
      if (state.name === 'running' && state.queue) state.queue.interrupt(INTERRUPTED);
      else if (state.name === 'loading') endStanding();
    },
  },
);

// The status a program stopped by Ctrl+C ends with, as a shell reports a
// process ended by SIGINT.
const INTERRUPTED = 130;

/**
 * The page's states, shown by showState alone:
 *  - loading: the program is being loaded, its first screen stands and
 *    takes lines typed ahead;
 *  - running: the program runs, and waits for lines typed, or reads a
 *    file given as its input (no queue then);
 *  - ended: the program ended by itself, with its status;
 *  - interrupted: Ctrl+C stopped it;
 *  - crashed: it trapped, or asked what the page cannot do;
 *  - failed: it could not be loaded or started at all.
 * The loading and running states hold the lines typed and not yet read.
 * The states after a run may carry a note on its input, for the status
 * line (which file it read, why it could not read it).
 * @typedef {{name: 'loading', queue: LineQueue} | {name: 'running', queue: LineQueue | null} |
 *   {name: 'ended', status: number, note?: string} | {name: 'interrupted', status: number, note?: string} |
 *   {name: 'crashed', reason: string, note?: string} | {name: 'failed', reason: string}} PageState
 */

/** @type {PageState} */
let state = { name: 'loading', queue: new LineQueue() };

/**
 * The state's text for the status line.
 * @param {PageState} shown
 */
function stateText(shown) {
  const note = 'note' in shown && shown.note ? ` ${shown.note}` : '';
  switch (shown.name) {
    case 'loading':
    case 'running':
      return '';
    case 'ended':
      return `Das Programm ist beendet (Status ${shown.status}).${note}`;
    case 'interrupted':
      return `Das Programm wurde mit Strg+C abgebrochen (Status ${shown.status}).${note}`;
    case 'crashed':
      return `Das Programm ist abgestürzt (${shown.reason}). „Neu starten“ beginnt von vorn.${note}`;
    case 'failed':
      return '';
  }
}

/**
 * Enters `next` and shows it: which parts of the page are there, and the
 * status line. The typing line and its keys exist only while the program
 * runs (the console shows and hides them); a run that ended keeps its
 * screen.
 * @param {PageState} next
 * @param {boolean} [hadFocus] the typing line or its keys had the focus
 * @param {string} [lastWords] what the program wrote last and no one has
 *   announced yet (the console's end())
 */
function showState(next, hadFocus = false, lastWords = '') {
  state = next;
  screen.hidden = next.name === 'failed' && terminal.text() === '';
  if (next.name === 'failed') {
    showFailed(next.reason);
  } else {
    document.documentElement.dataset.state = next.name;
    loading.hidden = next.name !== 'loading';
    restartButton.hidden = !(next.name === 'ended' || next.name === 'interrupted' || next.name === 'crashed');
    reloadButton.hidden = true;
    files.hidden = false;
    statusLine.textContent = stateText(next);
  }
  // The status line takes the focus where the typing line or nothing had
  // it, and after a crash or a failure wherever it was: a screen reader
  // reads it as the focus (the news of a live region would be cut off by
  // the move), and keys typed from now on go nowhere.
  const nowhere = document.activeElement === null || document.activeElement === document.body;
  const takesFocus =
    next.name === 'crashed' || next.name === 'failed' || ((hadFocus || nowhere) && next.name !== 'running' && next.name !== 'loading');
  if (takesFocus && lastWords !== '') {
    // The last words lead the status line's text, unseen: read as the
    // focus comes, they are said once, before the news of the end, as the
    // screen has them. (In the live log they would be said after it.)
    const lead = document.createElement('span');
    lead.className = 'said-only';
    lead.textContent = `${lastWords} `;
    statusLine.prepend(lead);
  } else {
    terminal.announce(lastWords);
  }
  if (takesFocus) statusLine.focus();
}

/**
 * What the page keeps of the run, and shows tests and the benchmark,
 * read-only: the bytes of each stream, and what the program read from the
 * typing line (the user saves the first and the last: "Ausgabe
 * speichern", "Eingaben speichern"), whether the program waits for input,
 * the exit status, the page's state.
 */
const record = {
  stdout: new KeptBytes(),
  stderr: new KeptBytes(),
  typed: new KeptBytes(), // what it read from the typing line, up to an end of input
  /** @type {number | null} */
  memory: null, // the bytes of the program's memory, once a run has ended
  reads: 0, // reads that returned input (or its end)
  waiting: false,
  /** @type {number | null} */
  status: null,
  /** @type {number | null} */
  firstWait: null, // performance.now() when the program first waited
  /** @type {number | null} */
  firstRead: null, // performance.now() when the program first read
  /** @type {number | null} */
  keys: null, // performance.now() when the console took keys
  /** @type {'WebAssembly' | 'JavaScript' | null} */
  form: null, // the program's, once loaded
};
/**
 * What the page shows tests and the benchmark as window.zins, read-only.
 * @typedef {object} ZinsView
 * @property {number[]} stdout the bytes the program wrote to standard output
 * @property {number[]} stderr and to standard error
 * @property {number | null} memory the bytes of the program's memory once
 *   a run has ended
 * @property {number} reads reads that returned input (or its end)
 * @property {boolean} waiting the program waits for input
 * @property {number | null} status its exit status, once it has ended
 * @property {number | null} firstWait performance.now() when it first waited
 * @property {number | null} keys performance.now() when the console took
 *   keys, with its whole line discipline
 * @property {number | null} firstRead performance.now() when it first read:
 *   ready to take what was typed
 * @property {'WebAssembly' | 'JavaScript' | null} form the program's form, once loaded
 * @property {PageState['name']} state the page's state
 * @property {() => Promise<string>} screen the screen's text
 */

// A read-only view of the record: window.zins.
Object.defineProperty(window, 'zins', {
  value: Object.freeze({
    get stdout() {
      return [...record.stdout.bytes()];
    },
    get stderr() {
      return [...record.stderr.bytes()];
    },
    get memory() {
      return record.memory;
    },
    get reads() {
      return record.reads;
    },
    get waiting() {
      return record.waiting;
    },
    get status() {
      return record.status;
    },
    get firstWait() {
      return record.firstWait;
    },
    get keys() {
      return record.keys;
    },
    get firstRead() {
      return record.firstRead;
    },
    get form() {
      return record.form;
    },
    get state() {
      return state.name;
    },
    screen: () => Promise.resolve(terminal.text()),
  }),
});

/**
 * Loads the program from `addresses`, showing how much of it has come.
 * @param {import('./program_form.mjs').ProgramAddresses} addresses
 * @returns {Promise<import('./wasi_host.mjs').Program | null>} null: the page loads once more
 */
function loadShown(addresses) {
  const progress = element('progress', HTMLProgressElement);
  const loaded = element('loaded', HTMLSpanElement);
  /** @type {string | null} */
  let coming = null; // the form whose file the bar shows
  return loadProgram(addresses, {
    // Each form's file starts the bar anew; where its length is not known
    // (it comes compressed), the bar moves without an end.
    progress(received, total, form) {
      if (form !== coming) {
        coming = form;
        progress.removeAttribute('value');
      }
      if (total > 0) {
        progress.max = total;
        progress.value = received;
      }
      loaded.textContent = `${Math.round(received / 1024)} KB`;
    },
    reloadOnce,
  });
}

/**
 * The reason a run crashed, for the status line, in the user's words; the
 * error's own words (the engine's or the host's, in English) go to the
 * browser's console.
 * @param {unknown} error
 */
function crashReason(error) {
  console.error(error);
  if (error instanceof Error && error.name === 'RuntimeError') return 'Laufzeitfehler';
  if (error instanceof HostError) return 'es verlangt, was die Seite nicht kann';
  return 'ein Fehler der Seite';
}

/**
 * Ctrl+C before the program has come: the run on the standing screen ends
 * as a terminal's interrupt ends a program before it reads.
 */
function endStanding() {
  record.status = INTERRUPTED;
  const { hadFocus } = terminal.end();
  showState({ name: 'interrupted', status: INTERRUPTED }, hadFocus);
}

/**
 * What the program writes, handed to the screen as it comes (a line end of
 * the program is CR LF; the page needs the LF alone) and kept, or held
 * back while `held` says so (the standing screen shows it, see takeOver).
 * @param {{held: string | null}} holding
 * @returns {import('./wasi_host.mjs').ProgramIo['write']}
 */
function writeToScreen(holding) {
  return (fd, bytes) => {
    (fd === 1 ? record.stdout : record.stderr).add(bytes);
    const text = decode(bytes).replace(/\r\n/g, '\n');
    if (holding.held !== null) holding.held += text;
    else terminal.write(text);
    return { count: bytes.length };
  };
}

/**
 * The program's input from the typing line, as from a terminal: each read
 * takes a line typed, or waits for one; what it reads is kept (up to an
 * end of input, after which a terminal's program reads no more).
 * @param {LineQueue} queue
 * @param {() => void} reading runs at each read
 * @returns {Pick<import('./wasi_host.mjs').ProgramIo, 'fileType' | 'read' | 'waitForInput' | 'seek'>}
 */
function typedInput(queue, reading) {
  let asked = false;
  let ended = false;
  return {
    fileType: () => FileType.CHARACTER_DEVICE,
    read(size) {
      reading();
      const result = queue.read(size);
      if ('wait' in result) {
        if (!asked) {
          asked = true;
          forgetReload();
        }
        terminal.ask();
        record.waiting = true;
        if (record.firstWait === null) record.firstWait = performance.now();
      } else {
        record.waiting = false;
        record.reads++;
        if (!ended) record.typed.add(result.bytes);
        ended = ended || result.bytes.length === 0;
      }
      return result;
    },
    waitForInput: () => queue.waitForInput(),
    seek: () => ({ error: Errno.SPIPE }), // a terminal cannot be repositioned
  };
}

/**
 * The program's input from a file, as a regular file (file_input.mjs); its
 * output still goes to the screen, a terminal.
 * @param {ReturnType<typeof fileInput>} input
 * @returns {Pick<import('./wasi_host.mjs').ProgramIo, 'fileType' | 'read' | 'waitForInput' | 'seek'>}
 */
function fileOnInput(input) {
  return {
    fileType: (fd) => (fd === 0 ? FileType.REGULAR_FILE : FileType.CHARACTER_DEVICE),
    read(size) {
      const result = input.read(size);
      if ('bytes' in result) record.reads++;
      return result;
    },
    waitForInput: () => input.waitForInput(),
    seek: (fd, offset, whence) => (fd === 0 ? input.seek(offset, whence) : { error: Errno.SPIPE }),
  };
}

/**
 * @typedef {object} GivenFile A file given as the program's input.
 * @property {Blob} file
 * @property {string} name
 * @property {boolean} replaced it ended a run typed half-way
 */

/** The run in progress, settled once it has ended and shown how. */
let running = Promise.resolve();
/** The file the run in progress reads, or null. */
let readingFile = /** @type {ReturnType<typeof fileInput> | null} */ (null);

/** Ends the run that reads a file, as Ctrl+C ends one. */
function stopFileRun() {
  readingFile?.interrupt(INTERRUPTED);
}

/**
 * Runs the program once on the console and shows how it ended, whatever
 * happens on the way: from an empty screen, or, with `standing`, on the
 * first screen the page came with and the lines typed ahead there; or,
 * with `given`, on a file as its input, from an empty screen and with no
 * typing line, as `zinsrechner < FILE` on a terminal.
 * @param {import('./wasi_host.mjs').Program} program
 * @param {{standing?: LineQueue | null, given?: GivenFile | null}} [options]
 */
function start(program, { standing = null, given = null } = {}) {
  running = run(program, standing, given);
  return running;
}

/**
 * @param {import('./wasi_host.mjs').Program} program
 * @param {LineQueue | null} standing
 * @param {GivenFile | null} given
 */
async function run(program, standing, given) {
  for (const kept of [record.stdout, record.stderr, record.typed]) kept.clear();
  record.status = null;
  record.waiting = false;
  saveInputButton.disabled = given !== null;
  const queue = given ? null : (standing ?? new LineQueue());
  const input = given ? fileInput(given.file, { ioError: Errno.IO }) : null;
  readingFile = input;
  if (!standing) terminal.start(given === null);
  showState({ name: 'running', queue });
  // What the program writes up to its first read, held back while the
  // standing screen shows it, then handed over (see takeOver).
  const holding = { held: standing ? '' : null };
  const takeOver = () => {
    if (holding.held !== null) terminal.takeOver(holding.held);
    holding.held = null;
  };
  const reading = () => {
    takeOver();
    if (record.firstRead === null) record.firstRead = performance.now();
  };
  /** @type {PageState} */
  let outcome = { name: 'crashed', reason: 'unbekannt' };
  const io = input ? fileOnInput(input) : typedInput(/** @type {LineQueue} */ (queue), reading);
  try {
    const { status, interrupted, memoryBytes } = await runProgram(program, { ...io, write: writeToScreen(holding) });
    record.status = status;
    record.memory = memoryBytes;
    outcome = interrupted ? { name: 'interrupted', status } : { name: 'ended', status };
  } catch (error) {
    outcome =
      error instanceof HostError && error.missing.length > 0
        ? { name: 'failed', reason: mismatchReason(error.missing) }
        : { name: 'crashed', reason: crashReason(error) };
  } finally {
    // The screen stays as it is; keys typed from now on go nowhere until
    // the user asks for a fresh start.
    takeOver();
    record.waiting = false;
    input?.stop();
    if (given && outcome.name !== 'failed') outcome.note = fileNote(given, input?.failure() ?? null);
    const { hadFocus, lastWords } = terminal.end();
    // A file's run was asked for on the page's own buttons: its end takes
    // the focus from there, as a typed run's from the typing line.
    const fromFiles = given !== null && files.contains(document.activeElement);
    showState(outcome, hadFocus || fromFiles, lastWords);
  }
}

/**
 * The status line's note on a file's run: which file it read, that it ended
 * a run typed half-way, and where the file could not be read, why.
 * @param {GivenFile} given
 * @param {unknown} failure
 */
function fileNote(given, failure) {
  const replaced = given.replaced ? ' Die Sitzung davor wurde dafür abgebrochen.' : '';
  const read = failure === null ? `Eingabe: die Datei „${given.name}“.` : unreadableText(failure, given.name);
  return `${read}${replaced}`;
}

/**
 * Why a program that asks for calls the page lacks cannot start.
 * @param {string[]} missing
 */
function mismatchReason(missing) {
  return `Die Programmdatei verlangt, was diese Seite nicht kann (${missing.join(', ')}): Seite und Programm passen nicht zusammen. Laden Sie die Seite neu; hilft das nicht, ist sie auf dem Server unvollständig eingespielt.`;
}

/** @param {unknown} error */
function showFailure(error) {
  if (!(error instanceof LoadError)) console.error(error);
  const reason =
    error instanceof LoadError ? error.message : START_FAULT;
  terminal.end(); // the screen and what was typed on it stay
  showState({ name: 'failed', reason });
}

/**
 * The page's own files that this page took as files, which the offline
 * worker keeps only where it is told: the program's file in the form that
 * runs here, `program`, and, where a host's policy refused the page's
 * inline parts, its module and its style sheet.
 * @param {string} program
 */
function filesTaken(program) {
  const files = [program];
  for (const taken of document.querySelectorAll('script[src], link[rel="stylesheet"][href]')) {
    files.push(taken instanceof HTMLScriptElement ? taken.src : /** @type {HTMLLinkElement} */ (taken).href);
  }
  return files;
}

/**
 * Kept for use without a connection (on https or this machine's own
 * address only), once the program runs: the files then come from the
 * browser's cache, not a second time over the line. Every worker of the
 * page, and one that comes later (a new version's, which will control the
 * page), is told to keep `files`: on a first visit they came before any
 * worker was there.
 * @param {string[]} files
 */
function keepForOffline(files) {
  if (!('serviceWorker' in navigator)) return;
  // eslint-disable-next-line compat/compat -- asked for first
  const workers = navigator.serviceWorker;
  const tell = (/** @type {ServiceWorker | null} */ worker) => worker?.postMessage({ keep: files });
  workers
    .register('offline.js')
    .then((registration) => {
      for (const worker of [registration.installing, registration.waiting, registration.active]) tell(worker);
      registration.addEventListener('updatefound', () => tell(registration.installing));
    })
    .catch(() => {});
}

/**
 * A server whose policy (a header older than this page) refuses the
 * page's inline style and script: the style sheet comes as a file, and
 * the module from its file (start.mjs).
 * @param {HTMLScriptElement | null} script the page's module script
 */
function withoutInlineParts(script) {
  const root = document.documentElement;
  if (getComputedStyle(root).getPropertyValue('--zins-stylesheet').trim() === 'arrived' || !script?.dataset.style) return;
  const sheet = document.createElement('link');
  sheet.rel = 'stylesheet';
  sheet.href = script.dataset.style;
  document.head.append(sheet);
}

/**
 * The file given while the program is still coming, which it then reads in
 * place of the standing run's lines.
 * @type {GivenFile | null}
 */
let waitingFile = null;

/**
 * Starts the program afresh on `file` (chosen or dropped) as its input: at
 * once where it has come, else once it comes. A run in progress ends for
 * it, as Ctrl+C ends one, and the status line says so at the end.
 * @param {Promise<import('./wasi_host.mjs').Program | null>} loaded
 * @param {File} file
 */
async function giveFile(loaded, file) {
  if (state.name === 'failed') return;
  const given = { file, name: file.name, replaced: state.name === 'running' };
  if (state.name === 'loading') {
    terminal.start(false); // the standing screen and what was typed ahead go
    waitingFile = given;
    return;
  }
  if (state.name === 'running') {
    if (state.queue) state.queue.interrupt(INTERRUPTED);
    else stopFileRun();
    await running;
  }
  const program = await loaded;
  if (program) void start(program, { given });
}

/**
 * The dropped file, or null where the drop holds none; a folder dropped is
 * told, and is not taken.
 * @param {DragEvent} event
 * @returns {File | null}
 */
function droppedFile(event) {
  const item = event.dataTransfer?.items?.[0];
  const entry = item && typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null;
  const file = event.dataTransfer?.files?.[0] ?? null;
  if (entry?.isDirectory) {
    statusLine.textContent = `„${entry.name}“ ist ein Ordner: als Eingabe nimmt das Programm eine Datei.`;
    statusLine.focus();
    return null;
  }
  return file;
}

/**
 * The buttons and the drop for files: a file as the program's input
 * ("Datei als Eingabe …", or dropped on the screen), and what the run
 * wrote and read, saved byte for byte.
 * @param {Promise<import('./wasi_host.mjs').Program | null>} loaded
 */
function wireFiles(loaded) {
  element('file-input', HTMLButtonElement).addEventListener('click', () => fileChooser.click());
  fileChooser.addEventListener('change', () => {
    const file = fileChooser.files?.[0];
    fileChooser.value = ''; // the same file again is a change again
    if (file) void giveFile(loaded, file);
  });
  screen.addEventListener('dragover', (event) => {
    if (state.name === 'failed') return;
    event.preventDefault(); // a drop is taken here
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  });
  screen.addEventListener('drop', (event) => {
    if (state.name === 'failed') return;
    event.preventDefault();
    const file = droppedFile(event);
    if (file) void giveFile(loaded, file);
  });
  element('save-output', HTMLButtonElement).addEventListener('click', () => saveFile(record.stdout.bytes(), 'zinsrechner-ausgabe.txt'));
  saveInputButton.addEventListener('click', () => saveFile(record.typed.bytes(), 'zinsrechner-eingaben.txt'));
}

async function main() {
  // Started: what the module set up above stands (start.mjs, which runs
  // the module from its file where a page's start did not come this far,
  // goes no further).
  markStarted();
  reloadButton.addEventListener('click', () => location.reload());
  withoutInlineParts(pageModule(document));
  // The first screen stands and takes keys while the program comes.
  terminal.standing();
  record.keys = performance.now();
  showState(state);
  const addresses = programAddresses(document);
  if (!addresses) throw new Error('the page names no program');
  const loaded = loadShown(addresses);
  wireFiles(loaded);
  restartButton.addEventListener('click', () => {
    void loaded.then((program) => {
      if (program && state.name !== 'running' && state.name !== 'failed') void start(program);
    });
  });
  const program = await loaded;
  if (!program) return;
  record.form = program.form;
  // Ctrl+C may have ended the standing run: "Neu starten" then starts; a
  // file given meanwhile is read in its place.
  const given = waitingFile;
  waitingFile = null;
  const first = state.name !== 'loading' ? null : given ? start(program, { given }) : start(program, { standing: state.queue });
  requestIdleCallbackOr(() => keepForOffline(filesTaken(program.form === 'WebAssembly' ? addresses.wasm : addresses.js)));
  await first;
}

/** @param {() => void} work */
function requestIdleCallbackOr(work) {
  if ('requestIdleCallback' in window) window.requestIdleCallback(work, { timeout: 5000 });
  else setTimeout(work, 1000);
}

main().catch(showFailure);
