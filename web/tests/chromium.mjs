// @ts-check
// Starts Debian's Chromium, or Firefox ESR, headless for the page's tests and
// benchmark, in a fresh profile and without any connection of its own (no
// updates, no sync, no background requests): it only ever loads the page it
// is sent to. Needs puppeteer-core from npm; Firefox is driven over WebDriver
// BiDi.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';

/**
 * Chromium's arguments for a fresh profile in the folder `profile`, with
 * no connection of its own. Its sandbox stays on, but for root, where it
 * cannot start.
 * @param {string} profile
 * @returns {string[]}
 */
export function chromiumArgs(profile) {
  return [
    ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
}

/**
 * Runs `use(browser)` and closes the browser and its profile afterwards.
 * `preferences` go into the profile as a user's settings would (for
 * example site data blocked).
 * @template T
 * @param {(browser: import('puppeteer-core').Browser) => Promise<T>} use
 * @param {object} [preferences]
 * @returns {Promise<T>}
 */
export async function withChromium(use, preferences) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zins-chromium-'));
  if (preferences) {
    fs.mkdirSync(path.join(profile, 'Default'));
    fs.writeFileSync(path.join(profile, 'Default', 'Preferences'), JSON.stringify(preferences));
  }
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs(profile),
  });
  try {
    return await use(browser);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

/** Firefox's preferences for a profile with no connection of its own. */
export const FIREFOX_PREFS = {
  'app.update.enabled': false,
  'browser.shell.checkDefaultBrowser': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.enabled': false,
  'network.captive-portal-service.enabled': false,
  'extensions.update.enabled': false,
};

/**
 * Runs `use(browser)` in Debian's Firefox ESR and closes it afterwards.
 * @template T
 * @param {(browser: import('puppeteer-core').Browser) => Promise<T>} use
 * @returns {Promise<T>}
 */
export async function withFirefox(use) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: FIREFOX_PREFS,
  });
  try {
    return await use(browser);
  } finally {
    await browser.close();
  }
}
