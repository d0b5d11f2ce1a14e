// eslint's recommended rules for the page's modules (in the browser) and
// the scripts that build, test and measure it (under node).
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  {
    files: ['page.mjs', 'line_discipline.mjs', 'wasi_host.mjs'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['offline.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker },
  },
  {
    files: ['*.test.mjs', 'run_node.mjs', 'run_wasi_test.mjs', 'chromium.mjs', 'browser_test.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
