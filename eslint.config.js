'use strict';
// ESLint over every JavaScript file of the package, its scripts, tests and benchmarks
// (`npm run lint`, scripts/lint.sh). One style: four spaces, single quotes, semicolons.
const js = require('@eslint/js');
const globals = require('globals');
const stylistic = require('@stylistic/eslint-plugin');

module.exports = [
    {
        ignores: ['node_modules/', 'build/', 'build-*/', 'prebuilds/', '.cache/'],
    },
    js.configs.recommended,
    {
        files: ['**/*.js', '**/*.cjs'],
        languageOptions: {
            ecmaVersion: 2022,
            sourceType: 'commonjs',
            globals: globals.node,
        },
    },
    {
        files: ['**/*.mjs'],
        languageOptions: {
            ecmaVersion: 2022,
            sourceType: 'module',
            globals: globals.node,
        },
    },
    {
        plugins: { '@stylistic': stylistic },
        linterOptions: { reportUnusedDisableDirectives: 'error' },
        rules: {
            // An unused catch binding or a leading underscore says "deliberately unused".
            'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
            'prefer-const': 'error',
            'no-var': 'error',
            eqeqeq: ['error', 'always'],
            // Continued object literals line up with their first property; continued argument
            // and parameter lists either line up with the first or hang by four.
            '@stylistic/indent': ['error', 4, {
                SwitchCase: 1,
                ObjectExpression: 'first',
                CallExpression: { arguments: 'off' },
                FunctionDeclaration: { parameters: 'off' },
                FunctionExpression: { parameters: 'off' },
            }],
            '@stylistic/quotes': ['error', 'single', { avoidEscape: true }],
            '@stylistic/semi': ['error', 'always'],
            '@stylistic/no-trailing-spaces': 'error',
            '@stylistic/eol-last': 'error',
        },
    },
    {
        files: ['test/**'],
        rules: {
            // Tests drop their last reference to an object (`instance = null`) so that the
            // collector can take it while they wait for its native record to go.
            'no-useless-assignment': 'off',
        },
    },
];
