// @ts-check
// A clock for a page under test, installed before the page's own scripts
// (page.evaluateOnNewDocument(installClock), or page.evaluate before the
// module under test runs), or into a running worker (worker.evaluate):
// setTimeout and clearTimeout are replaced by timers that run only when the
// test moves the clock with advance(ms), each at its time and in order, so
// that a case that is about a 4 s, a 7 s or a 15 s timer takes no time and
// cannot be early or late.
// Animation frames and idle callbacks are left to the browser.

/**
 * Runs in the page or the worker: it is serialised, so it uses nothing
 * from outside. Adds advance(ms) to the global object, which runs every
 * timer due within ms, timersSet(), the number of timers waiting, and
 * timersOf(ms), the number of those that were set for ms.
 */
export function installClock() {
  /** @type {Map<number, {at: number, ms: number, work: () => void}>} */
  const timers = new Map();
  let now = 0;
  let next = 1;
  Object.assign(globalThis, {
    /** @param {() => void} work */
    setTimeout(work, ms = 0) {
      timers.set(next, { at: now + ms, ms, work });
      return next++;
    },
    /** @param {number} id */
    clearTimeout(id) {
      timers.delete(id);
    },
    timersSet: () => timers.size,
    timersOf: (/** @type {number} */ ms) => [...timers.values()].filter((timer) => timer.ms === ms).length,
    /** @param {number} ms */
    advance(ms) {
      const end = now + ms;
      for (;;) {
        // The earliest due timer; of two due at once, the one set first.
        const due = [...timers].filter(([, timer]) => timer.at <= end).sort(([a, x], [b, y]) => x.at - y.at || a - b)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].work();
      }
      now = end;
    },
  });
}
