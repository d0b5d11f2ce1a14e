// eslint's recommended rules for the page's modules (in the browser) and
// the scripts that build, test and measure it (under node), and the rules
// that need the types: no promise left floating or handed where a plain
// function is expected, no await on what is not a promise.
import js from '@eslint/js';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const typed = ['page.mjs', 'console.mjs', 'line_discipline.mjs', 'wasi_host.mjs', 'offline.js', 'build_site.mjs', 'deploy_site.mjs',
  'hosts_test.mjs', 'run_node.mjs', 'webkit.mjs',
  'run_wasi_test.mjs', 'chromium.mjs', 'screen_reader_test.mjs', '*.test.mjs'];

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  {
    files: ['page.mjs', 'console.mjs', 'line_discipline.mjs', 'wasi_host.mjs'],
    languageOptions: { globals: globals.browser },
  },
  {
    // Runs in every browser, the oldest included, to say what is missing.
    files: ['boot.js'],
    languageOptions: { ecmaVersion: 5, sourceType: 'script', globals: { ...globals.browser, Intl: 'readonly' } },
  },
  {
    files: ['offline.js'],
    // The build defines the site's version and files (build_constants.d.ts).
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.serviceworker, ZINS_VERSION: 'readonly', ZINS_FILES: 'readonly' },
    },
  },
  {
    files: ['*.test.mjs', 'build_site.mjs', 'deploy_site.mjs', 'hosts_test.mjs', 'run_node.mjs', 'run_wasi_test.mjs', 'chromium.mjs', 'webkit.mjs', 'browser_test.mjs',
      'screen_reader_test.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: typed,
    plugins: { '@typescript-eslint': tseslint.plugin },
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: {
        project: ['./tsconfig.json', './tsconfig.worker.json', './tsconfig.node.json'],
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      '@typescript-eslint/no-floating-promises': [
        'error',
        { allowForKnownSafeCalls: [{ from: 'package', name: ['test', 'describe'], package: 'node:test' }] },
      ],
      '@typescript-eslint/no-misused-promises': 'error',
      '@typescript-eslint/await-thenable': 'error',
      '@typescript-eslint/require-await': 'error',
    },
  },
];
