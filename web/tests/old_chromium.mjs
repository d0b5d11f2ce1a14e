// @ts-check
// Drives an old Chromium build, as npm packages made for serverless hosts
// carry them (a brotli-packed binary and its libraries), over the DevTools
// protocol of its time: the few commands that Chromium 65 already had,
// over a WebSocket, for the calls of a puppeteer page that the checks use.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import WebSocket from 'ws';

/**
 * The Chromium of an unpacked package in `folder`: bin/chromium.br made
 * into `folder`/chromium (once), and the libraries of bin/aws.tar.br, where
 * the package has them, beside it in `folder`/aws/lib.
 * @param {string} packageFolder the package's folder (with bin/)
 * @param {string} folder where the binary goes
 * @param {(archive: string, into: string) => void} untar unpacks a tar file
 */
export function unpackChromium(packageFolder, folder, untar) {
  const binary = path.join(folder, 'chromium');
  if (fs.existsSync(binary)) return binary;
  fs.mkdirSync(folder, { recursive: true });
  const bin = path.join(packageFolder, 'bin');
  for (const name of fs.readdirSync(bin).filter((n) => n.endsWith('.tar.br'))) {
    const tar = path.join(folder, name.replace(/\.br$/, ''));
    fs.writeFileSync(tar, zlib.brotliDecompressSync(fs.readFileSync(path.join(bin, name))));
    const into = path.join(folder, name.replace(/\.tar\.br$/, ''));
    fs.mkdirSync(into, { recursive: true });
    untar(tar, into);
    fs.rmSync(tar);
  }
  fs.writeFileSync(`${binary}.part`, zlib.brotliDecompressSync(fs.readFileSync(path.join(bin, 'chromium.br'))));
  fs.chmodSync(`${binary}.part`, 0o755);
  fs.renameSync(`${binary}.part`, binary);
  return binary;
}

/**
 * The address Chromium prints on standard error once its DevTools listen.
 * @param {import('node:child_process').ChildProcess} browser
 * @returns {Promise<string>}
 */
function devToolsAddress(browser) {
  return new Promise((resolve, reject) => {
    let said = '';
    browser.stderr?.on('data', (chunk) => {
      said += chunk;
      const match = /DevTools listening on (ws:\/\/\S+)/.exec(said);
      if (match) resolve(match[1]);
    });
    browser.on('exit', (code) => reject(new Error(`Chromium ended (status ${code}) before its DevTools listened:\n${said.slice(-2000)}`)));
  });
}

/**
 * One DevTools connection: send(method, params) answers the result.
 * @param {string} address
 */
async function connect(address) {
  const socket = new WebSocket(address, { perMessageDeflate: false });
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  let next = 0;
  /** @type {Map<number, {resolve: (value: any) => void, reject: (error: Error) => void, method: string}>} */
  const waiting = new Map();
  /** @type {string[]} */
  const exceptions = [];
  socket.on('message', (/** @type {WebSocket.RawData} */ data) => {
    const message = JSON.parse(String(data));
    if (message.method === 'Runtime.exceptionThrown') {
      const details = message.params.exceptionDetails;
      exceptions.push(details.exception?.description ?? details.text);
    }
    const call = waiting.get(message.id);
    if (!call) return;
    waiting.delete(message.id);
    if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
    else call.resolve(message.result);
  });
  socket.on('close', () => {
    for (const call of waiting.values()) call.reject(new Error(`${call.method}: the connection closed`));
  });
  return {
    exceptions,
    /**
     * @param {string} method
     * @param {object} [params]
     * @returns {Promise<any>}
     */
    send(method, params = {}) {
      const id = ++next;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject, method });
        socket.send(JSON.stringify({ id, method, params }));
      });
    },
    close: () => socket.close(),
  };
}

/**
 * A page as the checks use it, over one DevTools connection to a tab.
 * @param {Awaited<ReturnType<typeof connect>>} tab
 */
function pageOver(tab) {
  /**
   * @param {string} expression
   * @returns {Promise<any>}
   */
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await tab.send('Runtime.evaluate', {
      expression,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails) throw new Error(`${expression.slice(0, 80)}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };
  /** @param {object} event */
  const key = async (event) => {
    await tab.send('Input.dispatchKeyEvent', { type: 'keyDown', ...event });
    await tab.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event, text: undefined });
  };
  return {
    exceptions: tab.exceptions,
    /** @param {string} address */
    async goto(address) {
      await tab.send('Page.navigate', { url: address });
    },
    /**
     * `fn` (a function of no arguments) run in the page; its value.
     * @param {Function} fn
     */
    evaluate: (fn) => evaluate(`(${fn.toString()})()`),
    /**
     * Waits until `fn` holds in the page, looking at every frame, for at
     * most `timeout` ms; fails naming what it waited for.
     * @param {Function} fn
     * @param {{timeout?: number}} [options]
     */
    async waitForFunction(fn, { timeout = 30000 } = {}) {
      const end = Date.now() + timeout;
      for (;;) {
        // A navigation under way ends the evaluation: look again.
        const held = await evaluate(
          `new Promise(function (done) { var until = Date.now() + 1000; (function look() { var held = false; try { held = !!(${fn.toString()})(); } catch (e) {} if (held || Date.now() > until) done(held); else requestAnimationFrame(look); })(); })`,
        ).catch(() => false);
        if (held) return;
        if (Date.now() > end) throw new Error(`waited ${timeout} ms for ${fn.toString()}`);
      }
    },
    keyboard: {
      /** @param {string} text */
      async type(text) {
        for (const character of text) await key({ key: character, text: character, unmodifiedText: character });
      },
      /** @param {'Enter'} name */
      async press(name) {
        if (name !== 'Enter') throw new Error(`no key ${name} here`);
        await key({ key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13, text: '\r' });
      },
    },
    /**
     * Sets the file field `selector` to `file`, as its chooser does.
     * @param {string} selector
     * @param {string} file
     */
    async uploadFile(selector, file) {
      const { root } = await tab.send('DOM.getDocument');
      const { nodeId } = await tab.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      if (!nodeId) throw new Error(`no ${selector} on the page`);
      await tab.send('DOM.setFileInputFiles', { nodeId, files: [file] });
    },
    /** @param {{path: string}} options */
    async screenshot(options) {
      const { data } = await tab.send('Page.captureScreenshot', {});
      fs.writeFileSync(options.path, Buffer.from(data, 'base64'));
    },
  };
}

/**
 * Runs `use(page)` on a tab of the Chromium at `binary`, headless in a
 * fresh profile with no connection of its own, and ends it afterwards.
 * @template T
 * @param {string} binary
 * @param {(page: ReturnType<typeof pageOver>, version: string) => Promise<T>} use
 * @returns {Promise<T>}
 */
export async function withOldChromium(binary, use) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-old-chromium-'));
  const libraries = path.join(path.dirname(binary), 'aws', 'lib');
  const browser = spawn(
    binary,
    [
      '--headless',
      '--disable-gpu',
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      '--no-zygote',
      '--single-process',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
      '--window-size=1000,800',
      '--remote-debugging-port=0',
      `--user-data-dir=${profile}`,
      'about:blank',
    ],
    {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, LD_LIBRARY_PATH: fs.existsSync(libraries) ? libraries : '' },
    },
  );
  try {
    const address = await devToolsAddress(browser);
    const { port } = new URL(address);
    // DevTools may listen before the first tab is there: the check opens a
    // tab of its own through the browser's endpoint instead of looking.
    const root = await connect(address);
    const { targetId } = await root.send('Target.createTarget', { url: 'about:blank' });
    const target = { webSocketDebuggerUrl: `ws://127.0.0.1:${port}/devtools/page/${targetId}` };
    const tab = await connect(target.webSocketDebuggerUrl);
    try {
      await tab.send('Page.enable');
      await tab.send('Runtime.enable');
      const { product } = await tab.send('Browser.getVersion').catch(() => ({ product: 'Chromium (unknown)' }));
      return await use(pageOver(tab), product);
    } finally {
      tab.close();
    }
  } finally {
    browser.kill('SIGKILL');
    await new Promise((resolve) => (browser.exitCode === null ? browser.once('exit', resolve) : resolve(undefined)));
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}
