// eslint's recommended rules for the page's modules (in the browser) and
// the scripts that build, test and measure it (under node), and the rules
// that need the types: no promise left floating or handed where a plain
// function is expected, no await on what is not a promise. What ships is
// also held to the oldest browsers the page serves (package.json's
// browserslist): eslint-plugin-compat names every API they lack that the
// code uses without first asking whether it is there.
import js from '@eslint/js';
import compat from 'eslint-plugin-compat';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import path from 'node:path';
import { toolsFolder } from './tools/tools_folder.mjs';

// site/ ships, tools/ builds and serves it, tests/ checks it.
const typed = ['site/*.mjs', 'site/offline.js', 'tools/*.mjs', 'tests/*.mjs'];

export default [
  { ignores: ['.stryker-tmp/'] }, // tools/mutate_page.sh's copies
  js.configs.recommended,
  {
    files: ['site/*.mjs'],
    languageOptions: { globals: globals.browser },
  },
  {
    // Runs in the browsers too old for the modules, to say so: a plain
    // script in ES5 (checked as shipped by tools/check_baseline.mjs).
    files: ['site/too_old.js'],
    languageOptions: { sourceType: 'script', ecmaVersion: 5 },
  },
  {
    files: ['site/offline.js'],
    // The build defines the site's version and files (build_constants.d.ts).
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.serviceworker, ZINS_VERSION: 'readonly', ZINS_FILES: 'readonly', ZINS_LAZY_FILES: 'readonly' },
    },
  },
  {
    files: ['site/*.mjs', 'site/*.js'],
    ...compat.configs['flat/recommended'],
  },
  {
    files: ['tools/*.mjs', 'tools/stryker/*.mjs', 'tests/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: typed,
    ignores: ['site/too_old.js'], // untyped, written for every browser
    plugins: { '@typescript-eslint': tseslint.plugin },
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: {
        // The tools folder's copies of the four projects, which find the
        // tools' types there (install_tools.sh writes them).
        project: ['tsconfig.json', 'tsconfig.worker.json', 'tsconfig.node.json', 'tsconfig.browser_test.json'].map(
          (name) => path.join(toolsFolder(), name)
        ),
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
