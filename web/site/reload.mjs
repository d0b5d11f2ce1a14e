// @ts-check
// The page's one load once more. A file of the page that does not come
// may be of an old page the browser kept, which names files a new version
// replaced: the page is then loaded once more from the server. That load
// carries a mark in its address, so that it happens once, with no storage
// (which a user may block); once the program runs, the mark goes again.

/** The mark: a query parameter without a value, "?nachgeladen". */
export const RELOADED = 'nachgeladen';

/**
 * The address of the load once more: `href` with the mark added to its
 * query, the rest of it as it was; null where `href` has the mark already.
 * @param {string} href
 * @returns {string | null}
 */
export function reloadAddress(href) {
  const address = new URL(href);
  if (address.searchParams.has(RELOADED)) return null;
  address.search = address.search ? address.search + '&' + RELOADED : RELOADED;
  return address.href;
}

/**
 * `href` without the mark, or null where it has none.
 * @param {string} href
 * @returns {string | null}
 */
export function withoutMark(href) {
  const address = new URL(href);
  if (!address.searchParams.has(RELOADED)) return null;
  address.searchParams.delete(RELOADED);
  return address.href;
}

/**
 * Loads the page once more from the server, unless this is that load.
 * Returns whether it does.
 * @returns {boolean}
 */
export function reloadOnce() {
  const address = reloadAddress(location.href);
  if (address === null) return false;
  location.replace(address);
  return true;
}

/**
 * Takes the mark out of the page's address once the program runs, so that
 * a later reload, a bookmark or a shared link starts afresh.
 */
export function forgetReload() {
  const address = withoutMark(location.href);
  if (address !== null) history.replaceState(history.state, '', address);
}
