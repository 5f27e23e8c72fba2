'use strict';
// A temporary project whose node_modules/consensus-shuffle is a link to this repository, so
// that code in it reaches the package by name as an installed package is reached: through
// package.json's `exports`, `main` and `types`, with the addon built into build/.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');

function linkedProject(prefix) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    fs.writeFileSync(path.join(dir, 'package.json'),
                     '{ "name": "cs-linked-project", "private": true, "type": "commonjs" }\n');
    fs.mkdirSync(path.join(dir, 'node_modules'));
    fs.symlinkSync(root, path.join(dir, 'node_modules', 'consensus-shuffle'), 'dir');
    return dir;
}

module.exports = { linkedProject, root };
