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
import { CTRL_Z_MARK, LineQueue, echoOf, eraseCtrlZ, keyAction, lineBytes } from './line_discipline.mjs';
import { Errno, FileType, runProgram } from './wasi_host.mjs';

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
const line = element('line', HTMLInputElement);
const keys = element('keys', HTMLDivElement);
const statusLine = element('status', HTMLParagraphElement);
const restartButton = element('restart', HTMLButtonElement);
const loading = element('loading', HTMLParagraphElement);

// The status a program stopped by Ctrl+C ends with, as a shell reports a
// process ended by SIGINT.
const INTERRUPTED = 130;

/**
 * What the page shows for tests and the benchmark: the bytes of each
 * stream, whether the program waits for input, the exit status.
 * @type {{stdout: number[], stderr: number[], reads: number, waiting: boolean,
 *   status: number | null, firstWait: number | null, screen: () => Promise<string>}}
 */
const record = {
  stdout: [],
  stderr: [],
  reads: 0, // reads that returned input (or its end)
  waiting: false,
  status: null,
  firstWait: null, // performance.now() when the program first waited
  screen: async () => output.textContent ?? '',
};
Object.assign(window, { zins: record });

const decoder = new TextDecoder('windows-1252');

/** @type {LineQueue | null} */
let queue = null; // while the program runs
let afterEscape = false;

// Shows text at the end of the log. A line end of the program is CR LF;
// the log needs the LF alone.
/** @param {string} text */
function show(text) {
  output.append(text.replace(/\r\n/g, '\n'));
  fitLine();
}

// The input line fills the rest of the screen line after the prompt (at
// least 8 characters), and stays in view.
function fitLine() {
  const text = output.textContent ?? '';
  const column = text.length - text.lastIndexOf('\n') - 1;
  line.style.width = `max(8ch, calc(100% - ${column + 1}ch))`;
  keepLineInView();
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

/** @param {string} text */
async function copy(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    document.execCommand('copy'); // older browsers, or no permission
  }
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
  if (event.isComposing) return; // a touch or input-method keyboard is still composing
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

// Backspace and Delete take a Ctrl+Z mark whole.
/** @param {InputEvent} event */
function onBeforeInput(event) {
  const backward = event.inputType === 'deleteContentBackward';
  if (!backward && event.inputType !== 'deleteContentForward') return;
  const start = line.selectionStart ?? 0;
  const erased = eraseCtrlZ(line.value, start, line.selectionEnd ?? start, backward);
  if (!erased) return;
  event.preventDefault();
  line.value = erased.value;
  line.setSelectionRange(erased.caret, erased.caret);
}

// A paste is typed text; each line end in it sends the line so far.
/** @param {ClipboardEvent} event */
function onPaste(event) {
  event.preventDefault();
  const pieces = (event.clipboardData?.getData('text/plain') ?? '').split(/\r\n|\r|\n/);
  pieces.forEach((piece, i) => {
    typeAtCursor(piece);
    if (i < pieces.length - 1) sendTyped(true);
  });
}

/**
 * Loads zinsrechner.wasm, showing how much has come.
 * @returns {Promise<WebAssembly.Module>}
 */
async function loadProgram() {
  const response = await fetch('zinsrechner.wasm');
  if (!response.ok || !response.body) throw new Error(`zinsrechner.wasm: ${response.status}`);
  const progress = element('progress', HTMLProgressElement);
  const loaded = element('loaded', HTMLSpanElement);
  // Compressed, the length on the wire says nothing about the bytes read.
  const length = response.headers.get('Content-Encoding') ? 0 : Number(response.headers.get('Content-Length'));
  if (length > 0) progress.max = length;
  const reader = response.body.getReader();
  /** @type {Uint8Array[]} */
  const chunks = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.length;
    if (length > 0) progress.value = received;
    loaded.textContent = `${Math.round(received / 1024)} KB`;
  }
  const bytes = new Uint8Array(received);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return WebAssembly.compile(bytes);
}

/**
 * Runs the program once on the console, from an empty screen.
 * @param {WebAssembly.Module} program
 */
async function start(program) {
  output.textContent = '';
  record.stdout = [];
  record.stderr = [];
  record.status = null;
  record.waiting = false;
  statusLine.textContent = '';
  restartButton.hidden = true;
  keys.hidden = false;
  line.hidden = false;
  line.value = '';
  const running = new LineQueue();
  queue = running;
  fitLine();
  line.focus();
  const status = await runProgram(program, {
    fileType: () => FileType.CHARACTER_DEVICE,
    read(size) {
      const result = running.read(size);
      if ('wait' in result) {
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
      show(decoder.decode(bytes));
      return { count: bytes.length };
    },
    seek: () => ({ error: Errno.SPIPE }), // a terminal cannot be repositioned
  });
  queue = null;
  // The screen stays as it is; keys typed from now on go nowhere until the
  // user asks for a fresh start.
  const hadFocus = document.activeElement === line || keys.contains(document.activeElement);
  line.hidden = true;
  keys.hidden = true;
  if (hadFocus) screen.focus();
  record.waiting = false;
  record.status = status;
  statusLine.textContent =
    status === INTERRUPTED
      ? `Das Programm wurde mit Strg+C abgebrochen (Status ${status}).`
      : `Das Programm ist beendet (Status ${status}).`;
  restartButton.hidden = false;
}

/** @param {unknown} error */
function showFailure(error) {
  loading.hidden = true;
  statusLine.textContent = `zinsrechner konnte nicht starten: ${error instanceof Error ? error.message : error}`;
}

// Kept for use without a connection (on https or this machine's own
// address only), once the first prompt shows: the files then come from the
// browser's cache, not a second time over the line.
function keepForOffline() {
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('offline.js').catch(() => {});
}

async function main() {
  const program = await loadProgram();
  loading.hidden = true;
  screen.hidden = false;
  line.addEventListener('paste', onPaste);
  line.addEventListener('beforeinput', onBeforeInput);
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
  restartButton.addEventListener('click', () => start(program).catch(showFailure));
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
