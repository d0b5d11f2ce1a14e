// The web page is the program's console: it runs zinsrechner.wasm in a
// terminal, echoes and edits what is typed, and hands the program a line when
// Enter is pressed, as a terminal in line mode does. The screen shows exactly
// the bytes the program writes, decoded as Windows-1252.
//
// Keys: Backspace edits the line; Enter sends it with a line feed; Ctrl+D
// sends what is typed without a line feed, or at the start of a line ends
// input; Ctrl+Z shows "^Z" and puts the byte 0x1A into the line. A paste is
// typed text.
import { Terminal } from './xterm.mjs';
import { Errno, FileType, runProgram } from './wasi_host.mjs';

const decoder = new TextDecoder('windows-1252');
const statusLine = document.getElementById('status');
const restartButton = document.getElementById('restart');

// What the page shows for tests and the benchmark: the bytes of each stream,
// whether the program waits for input, the exit status.
const record = {
  stdout: [],
  stderr: [],
  reads: 0, // reads that returned input (or its end)
  waiting: false,
  status: null,
  firstWait: null, // performance.now() when the program first waited
  screen: null, // a promise of the terminal's text, line by line
};
window.zins = record;

// Windows-1252 bytes for the characters 0x80 to 0x9F stands for; the rest
// of the code page is Latin-1.
const HIGH_CHARACTERS = '€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008dŽ\u008f\u0090‘’“”•–—˜™š›œ\u009džŸ';

function windows1252(character) {
  const code = character.codePointAt(0);
  const high = HIGH_CHARACTERS.indexOf(character);
  if (high >= 0) return 0x80 + high;
  if (code < 0x100) return code;
  return 0x3f; // "?": not in the code page
}

// The line being typed and the lines the program has not read yet.
class LineDiscipline {
  constructor(terminal) {
    this.terminal = terminal;
    this.line = []; // bytes typed since the last line was sent
    this.lines = []; // Uint8Arrays; an empty one is end of input
    this.wake = null;
  }

  // Takes what the terminal reports as typed or pasted.
  type(data) {
    for (let i = 0; i < data.length; i++) {
      const c = data[i];
      if (c === '\x1b') {
        i = this.skipEscape(data, i);
      } else if (c === '\r' || c === '\n') {
        if (c === '\n' && data[i - 1] === '\r') continue;
        this.terminal.write('\r\n');
        this.send([...this.line, 0x0a]);
      } else if (c === '\x7f' || c === '\b') {
        this.eraseLast();
      } else if (c === '\x04') {
        if (this.line.length > 0) this.send(this.line);
        else this.send([]);
      } else if (c === '\x1a') {
        this.terminal.write('^Z');
        this.line.push(0x1a);
      } else if (c >= ' ' || c === '\t') {
        this.terminal.write(c);
        this.line.push(windows1252(c));
      }
    }
  }

  // Passes over an escape sequence (arrow lineDiscipline and the like) starting at i.
  skipEscape(data, i) {
    let j = i + 1;
    if (data[j] === '[' || data[j] === 'O') {
      j++;
      while (j < data.length && !/[@-~]/.test(data[j])) j++;
    }
    return j;
  }

  eraseLast() {
    if (this.line.length === 0) return;
    const erased = this.line.pop();
    this.terminal.write(erased === 0x1a ? '\b\b  \b\b' : '\b \b');
  }

  send(bytes) {
    this.lines.push(Uint8Array.from(bytes));
    this.line = [];
    if (this.wake) {
      this.wake();
      this.wake = null;
    }
  }

  // A read: at most one line, as a terminal gives it, or wait for one.
  read(size) {
    if (this.lines.length === 0) {
      record.waiting = true;
      if (record.firstWait === null) record.firstWait = performance.now();
      return { wait: true };
    }
    record.waiting = false;
    record.reads++;
    const head = this.lines[0];
    if (head.length <= size) {
      this.lines.shift();
      return { bytes: head };
    }
    this.lines[0] = head.subarray(size);
    return { bytes: head.subarray(0, size) };
  }

  waitForInput() {
    return new Promise((resolve) => {
      this.wake = resolve;
    });
  }
}

const terminal = new Terminal({ cols: 80, rows: 30, fontSize: 16, cursorBlink: true });
terminal.open(document.getElementById('terminal'));
// The terminal parses what it is given later, in order: the text comes once
// everything written so far is on the screen.
record.screen = () =>
  new Promise((resolve) => {
    terminal.write('', () => {
      const buffer = terminal.buffer.active;
      const lines = [];
      for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i).translateToString(true));
      resolve(lines.join('\n').trimEnd());
    });
  });
const program = WebAssembly.compileStreaming
  ? WebAssembly.compileStreaming(fetch('zinsrechner.wasm'))
  : fetch('zinsrechner.wasm')
      .then((response) => response.arrayBuffer())
      .then((bytes) => WebAssembly.compile(bytes));

let lineDiscipline = null;
terminal.onData((data) => {
  if (lineDiscipline) lineDiscipline.type(data);
});

async function start() {
  terminal.reset();
  record.stdout = [];
  record.stderr = [];
  record.status = null;
  record.waiting = false;
  statusLine.textContent = '';
  restartButton.hidden = true;
  lineDiscipline = new LineDiscipline(terminal);
  terminal.focus();
  const status = await runProgram(await program, {
    fileType: () => FileType.CHARACTER_DEVICE,
    read: (size) => lineDiscipline.read(size),
    waitForInput: () => lineDiscipline.waitForInput(),
    write(fd, bytes) {
      (fd === 1 ? record.stdout : record.stderr).push(...bytes);
      terminal.write(decoder.decode(bytes));
      return { count: bytes.length };
    },
    seek: () => ({ error: Errno.SPIPE }), // a terminal cannot be repositioned
  });
  lineDiscipline = null;
  record.waiting = false;
  record.status = status;
  statusLine.textContent = `Das Programm ist beendet (Status ${status}).`;
  restartButton.hidden = false;
  restartButton.focus();
}

restartButton.addEventListener('click', start);
// Kept for use without a connection (served from a secure origin, such as
// https or this machine's own address, only).
if ('serviceWorker' in navigator) navigator.serviceWorker.register('offline.js').catch(() => {});
start().catch((error) => {
  statusLine.textContent = `zinsrechner konnte nicht starten: ${error.message}`;
});
