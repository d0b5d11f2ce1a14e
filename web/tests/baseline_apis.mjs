// @ts-check
// Today's browsers made to stand in for the oldest the page serves: the
// script APIs that an old version of an engine lacked, taken from MDN's
// compatibility data (@mdn/browser-compat-data), are deleted before the
// page runs, so that a check sees what the page does without them. No
// package here ships a Firefox 60 or a Safari 11; this is the next best.
//
// Taken are the globals (interfaces, namespaces such as Intl) and their
// members, static or on the prototype, that the data says came after that
// version or never, where today's engine has them: what a page's script can
// call by name. Events, CSS and HTML are not script APIs, and are left.
import fs from 'node:fs';
import path from 'node:path';

/** @type {import('@mdn/browser-compat-data').CompatData} */
const bcd = JSON.parse(fs.readFileSync(new URL(import.meta.resolve('@mdn/browser-compat-data')), 'utf8'));

/**
 * @typedef {{version_added?: string | boolean | null, version_removed?: string | boolean | null,
 *   flags?: unknown, prefix?: string, alternative_name?: string, partial_implementation?: boolean}} Statement
 */

/**
 * A browser version as a number to compare ("≤37" as 37, "preview" as
 * never).
 * @param {string | boolean | null | undefined} version
 */
function versionNumber(version) {
  if (typeof version !== 'string') return version === true ? 0 : Infinity;
  const match = /^≤?(\d+(?:\.\d+)?)$/.exec(version);
  return match ? Number(match[1]) : Infinity;
}

/**
 * Whether `support` says the feature was there, whole and by its own name,
 * in `browser` at `version`.
 * @param {Record<string, Statement | Statement[]> | undefined} support
 * @param {string} browser
 * @param {number} version
 */
export function supportedIn(support, browser, version) {
  const entry = support?.[browser];
  const statements = entry === undefined ? [] : Array.isArray(entry) ? entry : [entry];
  return statements.some(
    (s) =>
      !s.flags &&
      !s.prefix &&
      !s.alternative_name &&
      !s.partial_implementation &&
      versionNumber(s.version_added) <= version &&
      (s.version_removed === undefined || s.version_removed === null || versionNumber(s.version_removed) > version),
  );
}

/**
 * The script APIs `browser` lacked at `version`, as [owner, member] (a
 * global alone: [name, null]); a member of a missing global is not listed
 * apart.
 * @param {string} browser a key of the data's browsers, such as "firefox"
 * @param {number} version
 * @returns {[string, string | null][]}
 */
export function missingApis(browser, version) {
  /** @type {[string, string | null][]} */
  const missing = [];
  const trees = [bcd.api, bcd.javascript.builtins];
  for (const tree of trees) {
    for (const [owner, feature] of Object.entries(tree)) {
      const compat = /** @type {{__compat?: {support: Record<string, Statement | Statement[]>}}} */ (feature).__compat;
      if (!compat) continue;
      if (!supportedIn(compat.support, browser, version)) {
        missing.push([owner, null]);
        continue;
      }
      for (const [member, data] of Object.entries(feature)) {
        // A constructor is its global; "_event", "_static", "worker_support"
        // and the like are not members a script names.
        if (member === '__compat' || member === owner || member.includes('_')) continue;
        const memberCompat = /** @type {{__compat?: {support: Record<string, Statement | Statement[]>}}} */ (data).__compat;
        if (memberCompat && !supportedIn(memberCompat.support, browser, version)) missing.push([owner, member]);
      }
    }
  }
  return missing;
}

/**
 * What an old engine did otherwise with an API it had, where the page
 * calls it so: the API, the sub-feature of the compatibility data that
 * the engine lacked, and a script that makes today's engine do as the old
 * one did. Checked against the data: Firefox 60 and Safari 11 had every
 * other sub-feature of what the page calls, or the page calls it without.
 * @type {{api: [string, string], feature: string, script: string}[]}
 */
const BEHAVIOURS = [
  {
    // Before Safari 14 an object argument is read as true: the element is
    // scrolled to the top of the view, whatever the options say.
    api: ['Element', 'scrollIntoView'],
    feature: 'options_parameter',
    script: `(function (scroll) {
    Element.prototype.scrollIntoView = function (options) {
      return scroll.call(this, typeof options === 'object' && options !== null ? true : options);
    };
  })(Element.prototype.scrollIntoView);`,
  },
];

/**
 * The rows of BEHAVIOURS that `browser` at `version` behaved otherwise in.
 * @param {string} browser
 * @param {number} version
 */
export function changedBehaviours(browser, version) {
  return BEHAVIOURS.filter(({ api: [owner, member], feature }) => {
    const data = /** @type {Record<string, any>} */ (bcd.api)[owner]?.[member]?.[feature];
    if (!data) throw new Error(`the compatibility data has no ${owner}.${member} ${feature}`);
    return !supportedIn(data.__compat.support, browser, version);
  });
}

/**
 * What a driver's own scripts need in the page, and so stays: WebKit's
 * WebDriver runs a check's script through Promise.prototype.finally (Safari
 * 11.1), which the page's code does not use (eslint-plugin-compat would
 * name it).
 */
const DRIVERS_NEED = ['Promise.finally'];

/**
 * A script that deletes `apis` where the engine has them (and WebAssembly,
 * where `withoutWebAssembly`), but DRIVERS_NEED, makes the engine behave as
 * `behaviours` say (changedBehaviours), and keeps what it deleted or
 * changed in window.zinsRemoved, for the check to report.
 * @param {[string, string | null][]} apis
 * @param {boolean} withoutWebAssembly
 * @param {{api: [string, string], feature: string, script: string}[]} [behaviours]
 */
export function removalScript(apis, withoutWebAssembly, behaviours = []) {
  const kept = apis.filter(([owner, member]) => !DRIVERS_NEED.includes(`${owner}.${member}`));
  const list = withoutWebAssembly ? [...kept, ['WebAssembly', null]] : kept;
  return `(function () {
  var apis = ${JSON.stringify(list)};
  var removed = [];
  function drop(holder, name, label) {
    if (!holder || !(name in holder)) return;
    try {
      if (delete holder[name] && !(name in holder)) removed.push(label);
    } catch (error) {}
  }
  for (var i = 0; i < apis.length; i++) {
    var owner = apis[i][0];
    var member = apis[i][1];
    var found = window[owner];
    if (member === null) {
      drop(window, owner, owner);
      drop(Window.prototype, owner, owner);
    } else if (found) {
      drop(found, member, owner + '.' + member);
      drop(found.prototype, member, owner + '.prototype.' + member);
      if (owner === 'Window') drop(window, member, 'window.' + member);
      if (owner === 'Navigator') drop(navigator, member, 'navigator.' + member);
    }
  }
  ${behaviours.map(({ script }) => script).join('\n  ')}
  ${behaviours.map(({ api, feature }) => `removed.push(${JSON.stringify(`${api.join('.')} without ${feature}`)});`).join('\n  ')}
  window.zinsRemoved = removed;
})();
`;
}

/**
 * A copy of the site in `site`/`folder` whose page runs `script` first, as
 * a script of its own (the page's policy allows only those).
 * @param {string} site
 * @param {string} folder
 * @param {string} script
 */
export function siteRunningFirst(site, folder, script) {
  const copy = path.join(site, folder);
  fs.rmSync(copy, { recursive: true, force: true });
  fs.mkdirSync(copy);
  for (const entry of fs.readdirSync(site, { withFileTypes: true })) {
    if (entry.isFile()) fs.copyFileSync(path.join(site, entry.name), path.join(copy, entry.name));
  }
  for (const compressed of fs.readdirSync(copy).filter((name) => /^index\.html\.(gz|br)$/.test(name))) {
    fs.rmSync(path.join(copy, compressed));
  }
  fs.writeFileSync(path.join(copy, 'first.js'), script);
  const page = fs.readFileSync(path.join(copy, 'index.html'), 'utf8');
  const head = '<meta charset="utf-8">';
  if (!page.includes(head)) throw new Error(`the page has no ${head}`);
  fs.writeFileSync(path.join(copy, 'index.html'), page.replace(head, `${head}\n<script src="first.js"></script>`));
  return copy;
}
