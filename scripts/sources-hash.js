#!/usr/bin/env node
// The fingerprint of everything a build of the addon is made from: a SHA-256 over a manifest
// that lists, sorted by path, the SHA-256 of every file under src/ and cmake/, of CMakeLists.txt
// and binding.gyp (when present), followed by the package version. scripts/prebuild.sh stores it
// next to each prebuilt binary and scripts/prepack.js compares it with the tree being packed,
// both through this file, so the two cannot disagree about what counts as a source.
//
//   node scripts/sources-hash.js [--manifest] [ROOT]   prints the hash (or the manifest)
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const sourceDirs = ['src', 'cmake'];
const sourceFiles = ['CMakeLists.txt', 'binding.gyp'];

function sha256(data) {
  return crypto.createHash('sha256').update(data).digest('hex');
}

// Every regular file below dir, as paths relative to root with forward slashes.
function walk(root, dir, out) {
  for (const entry of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
    const rel = `${dir}/${entry.name}`;
    if (entry.isDirectory()) walk(root, rel, out);
    else if (entry.isFile()) out.push(rel);
  }
  return out;
}

function sourcesManifest(root) {
  const files = [];
  for (const dir of sourceDirs) {
    if (fs.existsSync(path.join(root, dir))) walk(root, dir, files);
  }
  for (const file of sourceFiles) {
    if (fs.existsSync(path.join(root, file))) files.push(file);
  }
  // Byte order, not locale order, so that every machine sorts alike.
  files.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  const { version } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const lines = files.map((file) => `${sha256(fs.readFileSync(path.join(root, file)))}  ${file}\n`);
  return `${lines.join('')}version ${version}\n`;
}

function sourcesHash(root) {
  return sha256(sourcesManifest(root));
}

module.exports = { sourcesHash, sourcesManifest };

if (require.main === module) {
  const args = process.argv.slice(2);
  const manifest = args[0] === '--manifest';
  const root = path.resolve(args[manifest ? 1 : 0] || path.join(__dirname, '..'));
  process.stdout.write(manifest ? sourcesManifest(root) : `${sourcesHash(root)}\n`);
}
