// @ts-check
// The page as its users type into it, in every engine: each session typed
// at the keyboard gives the bytes the native program writes for the same
// keys on a terminal, and the screen shows what it should (the sessions
// are browser_helpers.mjs's, which site data blocked runs too).
// Run with the site served (web/tools/serve_page.py sets ZINS_PAGE_URL):
//   ZINS_SITE_DIR=DIR ZINS_NATIVE=PROGRAM ZINS_SCREENSHOTS=DIR \
//     web/tools/serve_page.py DIR node --test web/tests/browser_sessions.test.mjs
// (ZINS_ENGINE=firefox or webkit runs the cases that need no Chromium.)
import {
  browserCase,
  engine,
  runSession,
  sessions,
  useBrowser,
} from './browser_helpers.mjs';

const held = useBrowser();

// The sessions, but for a paste event made by a script, which only
// Chromium fills.
for (const session of sessions) {
  const scriptedPaste = session.steps.some((action) => typeof action === 'object' && action.paste !== undefined);
  const skip = engine !== 'chromium' && scriptedPaste && 'a paste event made by a script: Chromium alone fills it';
  browserCase(`session ${session.name}`, { skip }, () => runSession(held.browser, session));
}
