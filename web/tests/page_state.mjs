// @ts-check
// What a page under test was in, for the message of a wait that was not
// met: the browser cases' (browser_helpers.mjs) and the screen reader's
// (screen_reader_test.mjs).

/**
 * What the page was in, readably, for a failure message: its state, the
 * program's reads, whether it waits, its status, the screen's last line
 * and the status line.
 * @param {any} page
 * @returns {Promise<string>}
 */
export async function pageState(page) {
  try {
    const seen = await page.evaluate(() => {
      const output = document.getElementById('output')?.textContent ?? '';
      const zins = /** @type {any} */ (window).zins;
      return {
        state: document.documentElement.dataset.state ?? null,
        reads: zins?.reads ?? null,
        waiting: zins?.waiting ?? null,
        status: zins?.status ?? null,
        last: output.slice(output.lastIndexOf('\n') + 1),
        said: document.getElementById('status')?.textContent ?? '',
      };
    });
    return `state ${seen.state}, reads ${seen.reads}, waiting ${seen.waiting}, status ${seen.status}, the screen's last line ${JSON.stringify(seen.last)}, the status line ${JSON.stringify(seen.said)}`;
  } catch (error) {
    return `not to be read (${/** @type {Error} */ (error).message.split('\n')[0]})`;
  }
}
