// @ts-check
// Drives WebKitGTK's MiniBrowser (the engine family of Safari) over plain
// WebDriver, through Debian's WebKitWebDriver, for the same checks as the
// other engines: the few calls of a puppeteer page that they use, made over
// WebDriver HTTP. Its window is never narrower than about 450 px, so a
// narrower viewport is a frame of that width in a page of its own, and the
// checks then run inside the frame. Needs a display (Xvfb).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// The smallest width the window takes.
const NARROWEST_WINDOW = 460;

// WebDriver's codes for the named keys the checks press.
/** @type {Record<string, string>} */
const KEY_CODES = {
  Enter: '\uE007',
  Backspace: '\uE003',
  Tab: '\uE004',
  Escape: '\uE00C',
  Control: '\uE009',
  Shift: '\uE008',
  KeyC: 'c',
  KeyD: 'd',
  KeyV: 'v',
  KeyZ: 'z',
};

/** A free port on this machine's loopback address. */
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => resolve(typeof address === 'object' && address ? address.port : 0));
    });
    server.on('error', reject);
  });
}

/**
 * One WebDriver session: `call(method, path, body)` answers its value.
 * @param {string} base
 */
function client(base) {
  /**
   * @param {string} method
   * @param {string} where
   * @param {unknown} [body]
   * @returns {Promise<any>}
   */
  return async function call(method, where, body) {
    const response = await fetch(`${base}${where}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${where}: ${answer.value?.message ?? response.status}`);
    return answer.value;
  };
}

/**
 * A page as the checks use it, over one WebDriver session.
 * @param {(method: string, where: string, body?: unknown) => Promise<any>} call
 * @param {string} site the served folder, for the frame page
 */
function pageOver(call, site) {
  let viewport = { width: 1000, height: 800 };
  let framed = false;
  const framePage = path.join(site, 'webkit-frame.html');

  /** @param {string[]} values */
  const keys = (values) =>
    call('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: values.map((value) => ({ type: value.startsWith('-') ? 'keyUp' : 'keyDown', value: value.replace(/^[-+]/, '') })) }],
    });
  /** @param {string} key */
  const code = (key) => KEY_CODES[key] ?? key;

  const page = {
    /** @param {{width: number, height: number}} size */
    async setViewport(size) {
      viewport = { width: size.width, height: size.height };
      await call('POST', '/window/rect', { width: Math.max(size.width, NARROWEST_WINDOW) + 40, height: size.height + 120 });
    },
    /** @param {string} address */
    async goto(address) {
      framed = viewport.width < NARROWEST_WINDOW;
      if (framed) {
        fs.writeFileSync(
          framePage,
          `<!DOCTYPE html><html lang="de"><title>schmal</title><body><iframe title="zinsrechner" src="${address}" width="${viewport.width}" height="${viewport.height}"></iframe>`,
        );
        await call('POST', '/url', { url: new URL('webkit-frame.html', address).href });
        // The frame is there once its page has loaded: until then the
        // switch fails, and after 100 tries the case does, saying so.
        for (let i = 0; ; i++) {
          try {
            await call('POST', '/frame', { id: 0 });
            break;
          } catch (error) {
            if (i === 99) throw new Error(`WebKit never switched into the page's frame: ${/** @type {Error} */ (error).message}`);
            await new Promise((resolve) => setTimeout(resolve, 100));
          }
        }
      } else {
        await call('POST', '/url', { url: address });
      }
    },
    /**
     * @param {Function | string} fn
     * @param {...unknown} args
     */
    async evaluate(fn, ...args) {
      const source = typeof fn === 'string' ? `() => { ${fn} }` : fn.toString();
      const answer = await call('POST', '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          const args = Array.prototype.slice.call(arguments, 0, -1);
          Promise.resolve().then(() => (${source}).apply(null, args))
            .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error && error.stack || error) }));`,
        args,
      });
      if (answer && answer.error) throw new Error(answer.error);
      return answer?.value;
    },
    /**
     * @param {Function} fn
     * @param {{timeout?: number}} options
     * @param {...unknown} args
     */
    async waitForFunction(fn, options, ...args) {
      const end = Date.now() + (options.timeout ?? 20000);
      for (;;) {
        try {
          if (await page.evaluate(fn, ...args)) return;
        } catch {
          // The page is still loading.
        }
        if (Date.now() > end) throw new Error(`waiting for ${fn.toString().slice(0, 80)} timed out`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    keyboard: {
      /** @param {string} text */
      type: (text) => keys([...text].flatMap((c) => [`+${c}`, `-${c}`])),
      /** @param {string} key */
      press: (key) => keys([`+${code(key)}`, `-${code(key)}`]),
      /** @param {string} key */
      down: (key) => keys([`+${code(key)}`]),
      /** @param {string} key */
      up: (key) => keys([`-${code(key)}`]),
    },
    /** @param {string} selector */
    async click(selector) {
      const element = await call('POST', '/element', { using: 'css selector', value: selector });
      await call('POST', `/element/${Object.values(element)[0]}/click`, {});
    },
    /** @param {string} selector */
    tap: (selector) => page.click(selector),
    /**
     * Fills the file field `selector` with `file`, as a user's choice in
     * its chooser.
     * @param {string} selector
     * @param {string} file
     */
    async uploadFile(selector, file) {
      const element = await call('POST', '/element', { using: 'css selector', value: selector });
      await call('POST', `/element/${Object.values(element)[0]}/value`, { text: file });
    },
    /**
     * The window as it shows the page now: WebKit's snapshot may be of its
     * last painted frame, so two frames are let paint first (at most a
     * second, where the page paints none).
     * @param {{path: string}} options
     */
    async screenshot(options) {
      await page.evaluate(() =>
        Promise.race([
          new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted))),
          new Promise((late) => setTimeout(late, 1000)),
        ]),
      );
      const picture = await call('GET', '/screenshot');
      fs.writeFileSync(options.path, Buffer.from(picture, 'base64'));
    },
    async close() {
      if (framed) await call('POST', '/frame/parent', {});
      fs.rmSync(framePage, { force: true });
      await call('POST', '/url', { url: 'about:blank' });
    },
  };
  return page;
}

/**
 * Runs `use(browser)` with MiniBrowser under WebKitWebDriver, where
 * browser.newPage() gives the one window as a page, and ends both
 * afterwards. `site` is the folder the page is served from.
 * @template T
 * @param {string} site
 * @param {(browser: {newPage: () => Promise<ReturnType<typeof pageOver>>}) => Promise<T>} use
 * @returns {Promise<T>}
 */
export async function withWebKit(site, use) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
  try {
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        await fetch(`${base}/status`);
        break;
      } catch (error) {
        if (i > 100) throw error;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
    const session = await client(base)('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } },
      },
    });
    const call = client(`${base}/session/${session.sessionId}`);
    try {
      return await use({ newPage: () => Promise.resolve(pageOver(call, site)) });
    } finally {
      await call('DELETE', '');
    }
  } finally {
    driver.kill();
  }
}
