// @ts-check
// The load once more's addresses, for node's test runner:
//   node --test web/tests/reload.test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { reloadAddress, withoutMark } from '../site/reload.mjs';

const site = 'https://schule.example/zinsrechner/';

test('the load once more adds its mark to the query, and only there', () => {
  /** @type {[string, string | null][]} */
  const cases = [
    [site, `${site}?nachgeladen`],
    [`${site}index.html`, `${site}index.html?nachgeladen`],
    [`${site}?klasse=7b#start`, `${site}?klasse=7b&nachgeladen#start`],
    [`${site}#start`, `${site}?nachgeladen#start`],
    // A path or another parameter that holds the mark's text is left as it is.
    ['https://schule.example/nachgeladen=1/', 'https://schule.example/nachgeladen=1/?nachgeladen'],
    [`${site}?x=nachgeladen%3D`, `${site}?x=nachgeladen%3D&nachgeladen`],
    // Loaded once more already, in either spelling: not again.
    [`${site}?nachgeladen`, null],
    [`${site}?klasse=7b&nachgeladen=`, null],
  ];
  for (const [href, expected] of cases) assert.equal(reloadAddress(href), expected, href);
});

test('the mark goes again, the rest of the address stays', () => {
  /** @type {[string, string | null][]} */
  const cases = [
    [`${site}?nachgeladen`, site],
    [`${site}?klasse=7b&nachgeladen#start`, `${site}?klasse=7b#start`],
    [`${site}?nachgeladen&klasse=7b`, `${site}?klasse=7b`],
    [site, null],
    ['https://schule.example/nachgeladen/', null],
  ];
  for (const [href, expected] of cases) assert.equal(withoutMark(href), expected, href);
});
