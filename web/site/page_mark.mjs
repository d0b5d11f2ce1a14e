// @ts-check
// Which page module runs, and whether one has started: the page's module
// script names its file (data-page), and the module, as it starts, marks
// the page with that name (data-page on the page's root), which tells
// start.mjs that it ran and tells tests which version runs.

/**
 * The page's module script, or null where the page has none.
 * @param {Document} page
 * @returns {HTMLScriptElement | null}
 */
export const pageModule = (page) => page.querySelector('script[type="module"][data-page]');

/** What a user reads where the page's own code failed as it started. */
export const START_FAULT = 'Die Seite ist beim Start auf einen Fehler gestoßen. Laden Sie die Seite neu.';

/** Whether the page's module has started. */
export const pageStarted = () => document.documentElement.hasAttribute('data-page');

/** Marks the page: its module has started. */
export function markStarted() {
  document.documentElement.dataset.page = pageModule(document)?.dataset.page ?? '';
}

/**
 * The page that could not start: its state, and the status line saying
 * why, with "Seite neu laden"; the loading line and the typing line go.
 * @param {string} reason in German
 * @returns {HTMLElement | null} the status line, which is to take the focus
 */
export function showFailed(reason) {
  document.documentElement.dataset.state = 'failed';
  for (const id of ['loading', 'line', 'keys', 'files', 'restart']) document.getElementById(id)?.setAttribute('hidden', '');
  document.getElementById('reload')?.removeAttribute('hidden');
  const status = document.getElementById('status');
  if (status) status.textContent = `zinsrechner konnte nicht starten: ${reason}`;
  return status;
}
