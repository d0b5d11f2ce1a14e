// Loads the web page in headless Chromium and reports how long it takes from
// navigation to the first prompt: the moment the program first waits for
// input, with the banner and the prompt on the screen. One load warms the
// browser's cache; the median of the next five is printed.
// Usage: ZINS_PAGE_URL=URL node web_page.mjs   (puppeteer-core next to it,
// Chromium at /usr/bin/chromium)
import { withChromium } from './chromium.mjs';

const url = process.env.ZINS_PAGE_URL;
const times = [];
await withChromium(async (browser) => {
  const page = await browser.newPage();
  for (let load = 0; load < 6; load++) {
    await page.goto(url);
    await page.waitForFunction(() => window.zins && window.zins.firstWait !== null, {
      timeout: 20000,
      polling: 'raf',
    });
    // performance.now() counts from the start of the navigation.
    const firstWait = await page.evaluate(() => window.zins.firstWait);
    if (load > 0) times.push(firstWait);
  }
});
times.sort((a, b) => a - b);
console.log(`first prompt after navigation, warm: median ${times[2].toFixed(0)} ms ` +
            `(${times.map((t) => t.toFixed(0)).join(', ')} ms)`);
