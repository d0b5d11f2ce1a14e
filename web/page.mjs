// @ts-check
// The web page is the program's console, built from the page's own
// elements: the program's output is text in a log, and what is typed goes
// into a native input line that stands where the cursor is, after the
// prompt. Enter hands the program the line, as a terminal in line mode
// does, and the line is echoed into the log. The log holds exactly the
// bytes the program writes, decoded as Windows-1252.
//
// What the keys do is decided in line_discipline.mjs; this module only
// connects the page, the keys and the program.
import { CTRL_Z_MARK, LineQueue, echoOf, keyAction, lineBytes, pastePieces } from './line_discipline.mjs';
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
const announce = element('announce', HTMLDivElement);
const line = element('line', HTMLInputElement);
const keys = element('keys', HTMLDivElement);
// A plain block, not a paragraph: Chromium names a focusable paragraph by
// its text, and Orca then reads the name and the text, the end twice.
const statusLine = element('status', HTMLDivElement);
const restartButton = element('restart', HTMLButtonElement);
const reloadButton = element('reload', HTMLButtonElement);
const loading = element('loading', HTMLParagraphElement);

// The status a program stopped by Ctrl+C ends with, as a shell reports a
// process ended by SIGINT.
const INTERRUPTED = 130;

/**
 * The page's states, shown by showState alone:
 *  - loading: the program is being loaded;
 *  - running: the program runs, and waits for lines typed;
 *  - ended: the program ended by itself, with its status;
 *  - interrupted: Ctrl+C stopped it;
 *  - crashed: it trapped, or asked what the page cannot do;
 *  - failed: it could not be loaded or started at all.
 * @typedef {{name: 'loading'} | {name: 'running'} | {name: 'ended', status: number} |
 *   {name: 'interrupted', status: number} | {name: 'crashed', reason: string} |
 *   {name: 'failed', reason: string}} PageState
 */

/** @type {PageState} */
let state = { name: 'loading' };

/**
 * The state's text for the status line.
 * @param {PageState} shown
 */
function stateText(shown) {
  switch (shown.name) {
    case 'loading':
    case 'running':
      return '';
    case 'ended':
      return `Das Programm ist beendet (Status ${shown.status}).`;
    case 'interrupted':
      return `Das Programm wurde mit Strg+C abgebrochen (Status ${shown.status}).`;
    case 'crashed':
      return `Das Programm ist abgestürzt (${shown.reason}). „Neu starten“ beginnt von vorn.`;
    case 'failed':
      return `zinsrechner konnte nicht starten: ${shown.reason}`;
  }
}

/**
 * Enters `next` and shows it: which parts of the page are there, and the
 * status line. The typing line and its keys exist only while the program
 * runs; a run that ended keeps its screen.
 * @param {PageState} next
 */
function showState(next) {
  state = next;
  const running = next.name === 'running';
  const over = next.name === 'ended' || next.name === 'interrupted' || next.name === 'crashed';
  document.documentElement.dataset.state = next.name;
  loading.hidden = next.name !== 'loading';
  screen.hidden = next.name === 'loading' || (next.name === 'failed' && output.textContent === '');
  statusLine.textContent = stateText(next);
  const hadFocus = document.activeElement === line || keys.contains(document.activeElement);
  line.hidden = !running;
  keys.hidden = !running;
  // Where the typing line had the focus, or the page failed to start, the
  // status line takes it: a screen reader reads it as the focus (the news
  // of a live region would be cut off by the move), and keys typed from now
  // on go nowhere.
  if (!running && next.name !== 'loading' && (hadFocus || next.name === 'failed')) statusLine.focus();
  restartButton.hidden = !over;
  reloadButton.hidden = next.name !== 'failed';
}

/**
 * What the page shows for tests and the benchmark, read-only: the bytes of
 * each stream, whether the program waits for input, the exit status, the
 * page's state.
 */
const record = {
  /** @type {number[]} */
  stdout: [],
  /** @type {number[]} */
  stderr: [],
  reads: 0, // reads that returned input (or its end)
  waiting: false,
  /** @type {number | null} */
  status: null,
  /** @type {number | null} */
  firstWait: null, // performance.now() when the program first waited
};
// A read-only view of the record: window.zins.
Object.defineProperty(window, 'zins', {
  value: Object.freeze({
    get stdout() {
      return [...record.stdout];
    },
    get stderr() {
      return [...record.stderr];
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
    get state() {
      return state.name;
    },
    screen: () => Promise.resolve(output.textContent ?? ''),
  }),
});

const decoder = new TextDecoder('windows-1252');

/** @type {LineQueue | null} */
let queue = null; // while the program runs
let afterEscape = false;

// Shows text at the end of the screen; a line end is LF alone.
/** @param {string} text */
function show(text) {
  output.append(text);
  nameLine();
  fitLine();
}

// The live log that screen readers announce, kept apart from the screen:
// each write of the program as an entry of its own, so that only what is
// new is read (the next prompt, or the result and the closing prompt),
// never the screen from the top again; what the user typed is not in it,
// since the user's own keys are heard as typed. It keeps the last few.
//
// A screen reader takes no notice of a live log while the page still
// loads, so what the program writes before then (the banner and the first
// prompt) is announced together once the page has loaded and the reader
// has had a moment to look at it.
const ANNOUNCED = 8;
const AFTER_LOAD_MS = 1500;
/** @type {string[] | null} */
let heldBack = document.readyState === 'complete' ? null : [];
if (heldBack) {
  window.addEventListener('load', () =>
    setTimeout(() => {
      const held = heldBack ?? [];
      heldBack = null;
      if (held.length > 0) announceWritten(held.join(''));
    }, AFTER_LOAD_MS),
  );
}
/** @param {string} text */
function announceWritten(text) {
  if (heldBack) {
    heldBack.push(text);
    return;
  }
  const entry = document.createElement('p');
  entry.textContent = text;
  announce.append(entry);
  while (announce.childElementCount > ANNOUNCED) announce.firstElementChild?.remove();
}

// The typing line is named by the question it answers: the screen's last
// line, the prompt.
function nameLine() {
  const text = output.textContent ?? '';
  const prompt = text.slice(text.lastIndexOf('\n') + 1).trim();
  line.setAttribute('aria-label', prompt || 'Eingabe');
}

// The typing line fills the rest of the screen line after the prompt; where
// less than its least width (page.css) is left there, it stands on a line
// of its own, as a narrow terminal wraps. Measured, not counted in
// characters, so that it holds with any font, spacing or zoom.
let fitting = false;
function fitLine() {
  if (fitting) return;
  fitting = true;
  requestAnimationFrame(() => {
    fitting = false;
    if (line.hidden) return;
    line.style.width = '';
    const style = getComputedStyle(screen);
    const right = screen.getBoundingClientRect().right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth);
    const room = Math.floor(right - line.getBoundingClientRect().left) - 1;
    if (room > line.offsetWidth) line.style.width = `${room}px`;
    keepLineInView();
  });
}

function keepLineInView() {
  if (document.activeElement === line) line.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

/**
 * Hands the program what is typed, echoing it as a terminal does.
 * @param {boolean} withLineEnd
 */
function sendTyped(withLineEnd) {
  if (!queue) return;
  const typed = line.value;
  line.value = '';
  show(echoOf(typed) + (withLineEnd ? '\n' : ''));
  queue.send([...lineBytes(typed), ...(withLineEnd ? [0x0a] : [])]);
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

// What the key actions of the typing line do there.
/** @type {Partial<Record<string, () => void>>} */
const LINE_ACTIONS = {
  'send-line': () => sendTyped(true),
  'send-typed': () => sendTyped(false),
  'end-input': () => sendTyped(false),
  'ctrl-z': () => typeAtCursor(CTRL_Z_MARK),
  tab: () => typeAtCursor('\t'),
};

// Writes `text` to the clipboard for Ctrl+Shift+C, or says why it could
// not: over plain http, or where the browser refuses, there is no
// clipboard to write to, and Ctrl+C still copies.
/** @param {string} text */
function copy(text) {
  const failed = () => tellNews('Kopieren ging nicht; Strg+C kopiert Markiertes auch.');
  if (!navigator.clipboard) {
    failed();
    return;
  }
  navigator.clipboard.writeText(text).catch(failed);
}

/** @param {KeyboardEvent} event */
function onKey(event) {
  const selection = selectedText();
  const action = keyAction(event, {
    lineEmpty: line.value === '',
    selection: selection !== '',
    afterEscape,
  });
  afterEscape = action === 'escape';
  if (action === 'copy') {
    event.preventDefault();
    copy(selection);
  } else if (action === 'interrupt' && queue) {
    event.preventDefault();
    queue.interrupt(INTERRUPTED);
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
  if (pieces.length === 1 || !queue) return;
  const lines = [line.value, ...pieces.slice(1, -1)];
  line.value = '';
  typeAtCursor(pieces[pieces.length - 1]);
  show(`${lines.map(echoOf).join('\n')}\n`);
  for (const sent of lines) queue.send([...lineBytes(sent), 0x0a]);
}

// A click or tap on the console, other than to select text, puts the caret
// into the typing line, as on a terminal (and brings up a phone's keyboard).
function onScreenClick() {
  if (line.hidden || document.activeElement === line) return;
  if (window.getSelection()?.isCollapsed === false) return;
  line.focus();
}

// How long the line may stand still while zinsrechner.wasm comes, before
// the page says so.
const STALL_MS = 15000;

/**
 * How loading the program went wrong.
 * @typedef {{kind: 'answer', status: number} | {kind: 'type', type: string} | {kind: 'stalled'} |
 *   {kind: 'dropped'} | {kind: 'unreachable'} | {kind: 'damaged'}} LoadProblem
 */

/**
 * Why loading the program failed, in words a user can act on.
 * @param {string} name the program file's name
 * @param {LoadProblem} problem
 */
function loadFailure(name, problem) {
  switch (problem.kind) {
    case 'answer':
      return `Der Server hat die Programmdatei ${name} nicht geliefert (Antwort ${problem.status}). Laden Sie die Seite später neu; hilft das nicht, fehlt die Datei auf dem Server.`;
    case 'type':
      return `Der Server schickt die Programmdatei ${name} als „${problem.type || 'ohne Typ'}“; ein Browser nimmt sie nur als application/wasm an. Der Server muss .wasm-Dateien so senden; das richtet ein, wer ihn betreibt.`;
    case 'stalled':
      return 'Die Verbindung ist beim Laden stehen geblieben. Prüfen Sie die Verbindung und laden Sie die Seite neu.';
    case 'dropped':
      return `Die Verbindung brach ab, als die Programmdatei ${name} kam. Prüfen Sie die Verbindung und laden Sie die Seite neu.`;
    case 'unreachable':
      return `Die Programmdatei ${name} konnte nicht geladen werden. Prüfen Sie die Verbindung und laden Sie die Seite neu.`;
    case 'damaged':
      return `Die Programmdatei ${name} kam beschädigt an. Laden Sie die Seite neu; hilft das nicht, ist sie auf dem Server beschädigt.`;
  }
}

// A page loaded once more because a file of it did not come carries this in
// its address (as boot.js puts it there): so it happens once, with no
// storage, which a user may block.
const RELOADED = 'nachgeladen';

/**
 * Loads the page once more from the server, unless this is that load: an
 * old page kept by the browser may name a program that a new version
 * replaced.
 */
function reloadOnce() {
  const address = new URL(location.href);
  if (address.searchParams.has(RELOADED)) return false;
  address.searchParams.append(RELOADED, '');
  location.replace(address.href.replace(`${RELOADED}=`, RELOADED));
  return true;
}

// Once the program runs, the address loses the mark again, so that a
// later reload, a bookmark or a shared link starts afresh.
function forgetReload() {
  const address = new URL(location.href);
  if (!address.searchParams.has(RELOADED)) return;
  address.searchParams.delete(RELOADED);
  history.replaceState(history.state, '', address.href);
}

/**
 * The program file's address, as the page preloads it.
 * @returns {string}
 */
function programAddress() {
  const link = document.querySelector('link[rel="preload"][as="fetch"]');
  if (!(link instanceof HTMLLinkElement)) throw new Error('the page names no program');
  return link.href;
}

/**
 * Loads the program and compiles it while it still comes, showing how much
 * has come; a line that stands still for STALL_MS ends the load.
 * @returns {Promise<WebAssembly.Module | null>} null: the page loads once more
 */
async function loadProgram() {
  const progress = element('progress', HTMLProgressElement);
  const loaded = element('loaded', HTMLSpanElement);
  const address = programAddress();
  const name = new URL(address).pathname.split('/').pop() ?? address;
  const abort = new AbortController();
  let stall = setTimeout(() => abort.abort(), STALL_MS);
  let dropped = false;
  /** @type {LoadProblem} */
  let problem = { kind: 'unreachable' };
  try {
    const response = await fetch(address, { signal: abort.signal });
    if (!response.ok || !response.body) {
      if (reloadOnce()) return null;
      problem = { kind: 'answer', status: response.status };
      throw problem;
    }
    const type = (response.headers.get('Content-Type') ?? '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/wasm') {
      problem = { kind: 'type', type };
      throw problem;
    }
    problem = { kind: 'damaged' };
    // Compressed, the length on the wire says nothing about the bytes read.
    const length = response.headers.get('Content-Encoding') ? 0 : Number(response.headers.get('Content-Length'));
    if (length > 0) progress.max = length;
    let received = 0;
    const reader = response.body.getReader();
    // The body as it comes, counted; a read that fails is a connection
    // that broke off (or the stall's abort).
    const counted = new ReadableStream({
      async pull(controller) {
        /** @type {ReadableStreamReadResult<Uint8Array>} */
        let chunk;
        try {
          chunk = await reader.read();
        } catch (error) {
          dropped = true;
          controller.error(error);
          return;
        }
        if (chunk.done) {
          controller.close();
          return;
        }
        clearTimeout(stall);
        stall = setTimeout(() => abort.abort(), STALL_MS);
        received += chunk.value.length;
        if (length > 0) progress.value = received;
        loaded.textContent = `${Math.round(received / 1024)} KB`;
        controller.enqueue(chunk.value);
      },
      cancel: (reason) => reader.cancel(reason),
    });
    return await WebAssembly.compileStreaming(new Response(counted, { headers: response.headers }));
  } catch {
    if (abort.signal.aborted) problem = { kind: 'stalled' };
    else if (dropped) problem = { kind: 'dropped' };
    throw new LoadError(loadFailure(name, problem));
  } finally {
    clearTimeout(stall);
  }
}

/** Loading or starting failed; the message says what to do. */
class LoadError extends Error {}

/**
 * The reason a run crashed, for the status line.
 * @param {unknown} error
 */
function crashReason(error) {
  if (error instanceof WebAssembly.RuntimeError) return `Laufzeitfehler: ${error.message}`;
  if (error instanceof HostError) return `die Seite kann nicht, was es verlangt: ${error.message}`;
  return error instanceof Error ? error.message : String(error);
}

/**
 * Runs the program once on the console, from an empty screen, and shows how
 * it ended, whatever happens on the way.
 * @param {WebAssembly.Module} program
 */
async function start(program) {
  output.textContent = '';
  announce.textContent = '';
  record.stdout = [];
  record.stderr = [];
  record.status = null;
  record.waiting = false;
  line.value = '';
  const running = new LineQueue();
  queue = running;
  showState({ name: 'running' });
  fitLine();
  // The typing line takes the focus once the program asks its first
  // question, so that it is named by that question when a screen reader
  // first meets it, and no change of name is read out.
  let asked = false;
  /** @type {PageState} */
  let outcome = { name: 'crashed', reason: 'unbekannt' };
  try {
    const status = await runProgram(program, {
      fileType: () => FileType.CHARACTER_DEVICE,
      read(size) {
        const result = running.read(size);
        if ('wait' in result) {
          if (!asked) {
            asked = true;
            forgetReload();
            line.focus();
          }
          record.waiting = true;
          if (record.firstWait === null) record.firstWait = performance.now();
        } else {
          record.waiting = false;
          record.reads++;
        }
        return result;
      },
      waitForInput: () => running.waitForInput(),
      write(fd, bytes) {
        (fd === 1 ? record.stdout : record.stderr).push(...bytes);
        // A line end of the program is CR LF; the page needs the LF alone.
        const text = decoder.decode(bytes).replace(/\r\n/g, '\n');
        show(text);
        announceWritten(text);
        return { count: bytes.length };
      },
      seek: () => ({ error: Errno.SPIPE }), // a terminal cannot be repositioned
    });
    record.status = status;
    outcome = status === INTERRUPTED ? { name: 'interrupted', status } : { name: 'ended', status };
  } catch (error) {
    outcome = { name: 'crashed', reason: crashReason(error) };
  } finally {
    // The screen stays as it is; keys typed from now on go nowhere until
    // the user asks for a fresh start.
    queue = null;
    record.waiting = false;
    showState(outcome);
  }
}

/** @param {unknown} error */
function showFailure(error) {
  const reason =
    error instanceof LoadError
      ? error.message
      : `${error instanceof Error ? error.message : String(error)}. Laden Sie die Seite neu.`;
  showState({ name: 'failed', reason });
}

// Kept for use without a connection (on https or this machine's own
// address only), once the first prompt shows: the files then come from the
// browser's cache, not a second time over the line.
function keepForOffline() {
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('offline.js').catch(() => {});
}

async function main() {
  if (document.documentElement.dataset.state === 'failed') return; // boot.js said why, and reloads
  reloadButton.addEventListener('click', () => location.reload());
  // The modules run: boot.js waits no more. The name of the running script,
  // named by its content, tells which version runs.
  document.documentElement.dataset.page = new URL(import.meta.url).pathname.split('/').pop() ?? '';
  const program = await loadProgram();
  if (!program) return;
  line.addEventListener('paste', onPaste);
  screen.addEventListener('click', onScreenClick);
  window.addEventListener('resize', fitLine);
  // Enter is taken at its key; a touch keyboard whose Enter key sends no
  // key event submits the line's form instead.
  element('typing', HTMLFormElement).addEventListener('submit', (event) => {
    event.preventDefault();
    sendTyped(true);
  });
  document.addEventListener('keydown', onKey);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', keepLineInView);
  line.addEventListener('focus', () => setTimeout(keepLineInView, 300)); // after a touch keyboard opens
  element('ctrl-z', HTMLButtonElement).addEventListener('click', () => {
    typeAtCursor(CTRL_Z_MARK);
    line.focus();
  });
  element('end-input', HTMLButtonElement).addEventListener('click', () => {
    sendTyped(false);
    line.focus();
  });
  restartButton.addEventListener('click', () => {
    void start(program);
  });
  const first = start(program);
  requestIdleCallbackOr(keepForOffline);
  await first;
}

/** @param {() => void} work */
function requestIdleCallbackOr(work) {
  if ('requestIdleCallback' in window) window.requestIdleCallback(work, { timeout: 5000 });
  else setTimeout(work, 1000);
}

main().catch(showFailure);
