// @ts-check
// The console's screen: the program's text, and the typing line after the
// prompt. It writes text at the end, knows the screen's last line (the
// prompt, as written), fits the typing line into the rest of that line
// and keeps it in view.

/**
 * The screen's last line once `text` is written after a screen whose last
 * line is `last`; a line end is LF alone.
 * @param {string} last
 * @param {string} text
 */
export function lastLineAfter(last, text) {
  const end = text.lastIndexOf('\n');
  return end < 0 ? last + text : text.slice(end + 1);
}

/**
 * @typedef {object} ScreenElements
 * @property {HTMLPreElement} screen the console, with the output and the line
 * @property {HTMLSpanElement} output the program's text
 * @property {HTMLInputElement} line the typing line
 */

/**
 * The screen on `elements`.
 * @param {ScreenElements} elements
 */
export function createScreen({ screen, output, line }) {
  // The screen's last line: the prompt, as written; the screen starts with
  // the text the page came with.
  let last = lastLineAfter('', output.textContent ?? '');
  let fitting = 0; // the animation frame that fits the line, while one is asked for

  // How far the typing line stands out of the view: past its lower edge
  // (> 0) or its upper one (< 0), in whole pixels; 0 in view. The view is
  // the visual viewport where there is one, which a touch keyboard shrinks.
  function outOfView() {
    const view = window.visualViewport;
    const top = view ? view.offsetTop : 0;
    const bottom = view ? view.offsetTop + view.height : window.innerHeight;
    const place = line.getBoundingClientRect();
    if (place.bottom > bottom) return Math.ceil(place.bottom - bottom);
    if (place.top < top) return Math.floor(place.top - top);
    return 0;
  }

  // Scrolls the page so far that the typing line is in view, to the view's
  // nearer edge; in view, nothing moves. The browser's own scroll to that
  // edge first, with a plain true or false (Safari and iOS before 14 read
  // an options object as true, and would put the line at the top of the
  // view on every write): Firefox, which scrolls a focused field's caret
  // into view again on each reflow, then keeps the whole line in view.
  // Then by hand what a visual viewport smaller than the page's still
  // hides.
  function keepLineInView() {
    if (document.activeElement !== line) return;
    const out = outOfView();
    if (out === 0) return;
    line.scrollIntoView(out < 0);
    const left = outOfView();
    if (left !== 0) window.scrollBy(0, left);
  }

  // The typing line fills the rest of the screen line after the prompt;
  // where less than its least width (page.css) is left there, it stands on
  // a line of its own, as a narrow terminal wraps. Measured, not counted in
  // characters, so that it holds with any font, spacing or zoom.
  function fitLine() {
    if (fitting) return;
    fitting = requestAnimationFrame(() => {
      fitting = 0;
      if (line.hidden) return;
      line.style.width = '';
      const style = getComputedStyle(screen);
      const right =
        screen.getBoundingClientRect().right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth);
      const room = Math.floor(right - line.getBoundingClientRect().left) - 1;
      if (room > line.offsetWidth) line.style.width = `${room}px`;
      keepLineInView();
    });
  }

  return {
    /**
     * Shows `text` at the end of the screen (a line end is LF alone).
     * @param {string} text
     */
    show(text) {
      output.append(text);
      last = lastLineAfter(last, text);
      fitLine();
    },

    /** The screen's last line: the prompt, as written. */
    lastLine: () => last,

    /** The screen's text. */
    text: () => output.textContent ?? '',

    /**
     * Shows `text` in place of the screen's text. What the two share from
     * their start stays untouched, a selection in it too.
     * @param {string} text
     */
    rewrite(text) {
      const shown = output.textContent ?? '';
      let same = 0;
      while (same < shown.length && same < text.length && shown[same] === text[same]) same++;
      let left = same; // characters to keep, in the nodes still to come
      for (const node of Array.from(output.childNodes)) {
        const length = node.textContent?.length ?? 0;
        if (left >= length) left -= length;
        else if (left > 0 && node instanceof Text) {
          node.deleteData(left, length - left);
          left = 0;
        } else node.remove();
      }
      output.append(text.slice(same));
      last = lastLineAfter('', text);
      fitLine();
    },

    /** Empties the screen. */
    clear() {
      output.textContent = '';
      last = '';
    },

    fitLine,
    keepLineInView,

    /** Cancels a fitting asked for. */
    remove() {
      cancelAnimationFrame(fitting);
      fitting = 0;
    },
  };
}
