// @ts-check
// The oldest browsers the page serves, as web/package.json declares them
// ("browserslist", read by eslint-plugin-compat and the style sheet's
// tools too), and what follows from them for the build: esbuild's targets
// and the ECMAScript edition that every shipped script keeps to.
//
// The list is the browsers since ES modules and WebAssembly both shipped
// (2018). Each entry has the form "NAME >= VERSION", which every tool reads
// the same way; any other form stops the build, so that nothing derives a
// different baseline from a query only browserslist understands.
import fs from 'node:fs';

/** web/package.json's browserslist: the baseline's entries. */
export const BROWSERS = /** @type {string[]} */ (
  JSON.parse(fs.readFileSync(new URL('../package.json', import.meta.url), 'utf8')).browserslist
);

/**
 * esbuild's engine for each browserslist name, and the engine's version for
 * a version of that browser. Samsung Internet is Chromium, at the version
 * its release notes name; edge >= 79 is Chromium's Edge.
 * @type {Record<string, {engine: string, version: (v: number) => number}>}
 */
const ENGINES = {
  chrome: { engine: 'chrome', version: (v) => v },
  edge: { engine: 'edge', version: (v) => v },
  firefox: { engine: 'firefox', version: (v) => v },
  safari: { engine: 'safari', version: (v) => v },
  ios_saf: { engine: 'ios', version: (v) => v },
  samsung: { engine: 'chrome', version: (v) => ({ 8: 63, 9: 67, 10: 71, 11: 75, 12: 79 })[v] ?? 0 },
};

/**
 * The first version of each browser with every feature of an ECMAScript
 * edition (the syntax and built-ins of its compatibility tables), from 2015
 * to 2018: ES2018's regular expression features came to Safari only in
 * 16.4, so editions past it are of no use to this list.
 * @type {Record<number, Record<string, number>>}
 */
const EDITIONS = {
  2015: { chrome: 51, edge: 79, firefox: 54, safari: 10, ios_saf: 10, samsung: 5 },
  2016: { chrome: 52, edge: 79, firefox: 52, safari: 10.1, ios_saf: 10.3, samsung: 6 },
  2017: { chrome: 58, edge: 79, firefox: 53, safari: 11, ios_saf: 11, samsung: 7 },
  2018: { chrome: 64, edge: 79, firefox: 78, safari: 16.4, ios_saf: 16.4, samsung: 9 },
};

/**
 * Each entry as a name and a version; throws on an entry of another form.
 * @param {string[]} browsers
 * @returns {{name: string, version: number}[]}
 */
export function parseBaseline(browsers) {
  return browsers.map((entry) => {
    const match = /^([a-z_]+) >= (\d+(?:\.\d+)?)$/.exec(entry);
    if (!match || !(match[1] in ENGINES)) {
      throw new Error(`browserslist entry "${entry}": the build reads only "NAME >= VERSION" of ${Object.keys(ENGINES).join(', ')}`);
    }
    return { name: match[1], version: Number(match[2]) };
  });
}

/**
 * esbuild's target list for `browsers`, such as ["chrome61", "firefox60"].
 * @param {string[]} [browsers]
 * @returns {string[]}
 */
export function esbuildTargets(browsers = BROWSERS) {
  return parseBaseline(browsers).map(({ name, version }) => {
    const engine = ENGINES[name];
    const engineVersion = engine.version(version);
    if (!engineVersion) throw new Error(`browserslist entry "${name} >= ${version}": its engine version is not known here`);
    return `${engine.engine}${engineVersion}`;
  });
}

/**
 * The newest ECMAScript edition that every browser of `browsers` has whole
 * (2015 at the least): the language level of every shipped module.
 * @param {string[]} [browsers]
 * @returns {number}
 */
export function ecmaVersion(browsers = BROWSERS) {
  const parsed = parseBaseline(browsers);
  let edition = 5;
  for (const year of Object.keys(EDITIONS).map(Number).sort()) {
    if (!parsed.every(({ name, version }) => version >= EDITIONS[year][name])) break;
    edition = year;
  }
  if (edition < 2015) throw new Error(`the baseline ${browsers.join(', ')} lacks ES2015, which ES modules need`);
  return edition;
}

/**
 * Features esbuild takes for missing from the baseline that it has in
 * practice, to set as esbuild's `supported`. Destructuring: esbuild's table
 * dates it in Safari from 14.1, for a conformance test of a parameter's
 * default value in its own scope that older Safari fails, while Safari has
 * destructuring from 10; esbuild cannot lower it anyway, and the page's
 * code does not meet that case.
 * @type {Record<string, boolean>}
 */
export const ESBUILD_SUPPORTED = { destructuring: true };
