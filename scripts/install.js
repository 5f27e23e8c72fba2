#!/usr/bin/env node
// The package's install step. A prebuilt binary from prebuilds/ is used when one exists for
// this platform and actually loads in this runtime; otherwise the addon is compiled from source
// with cmake-js (which needs CMake and a C++20 compiler). `npm install --build-from-source`
// (or npm_config_build_from_source=true) skips the prebuilt binaries.
'use strict';

const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..');
const tag = 'consensus-shuffle';

function firstLine(text) {
  return String(text).split('\n')[0];
}

// The path of a prebuilt binary that loads here, or null.
function loadablePrebuild() {
  // node-gyp-build reads PREBUILDS_ONLY when it is first loaded: only prebuilds/ is considered,
  // never a build/ directory left behind by an earlier compile.
  process.env.PREBUILDS_ONLY = '1';
  let file;
  try {
    file = require('node-gyp-build').path(root);
  } catch (err) {
    console.log(`${tag}: no prebuilt binary for ${process.platform}-${process.arch}`);
    return null;
  }
  try {
    require(file);
  } catch (err) {
    console.log(`${tag}: ${path.relative(root, file)} does not load here: ${firstLine(err.message)}`);
    return null;
  }
  return file;
}

function buildFromSource() {
  console.log(`${tag}: building from source with cmake-js`);
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js');
  const result = spawnSync(process.execPath, [cmakeJs, 'compile'], { cwd: root, stdio: 'inherit' });
  if (result.error) {
    console.error(`${tag}: could not run cmake-js: ${result.error.message}`);
    return 1;
  }
  return result.status === null ? 1 : result.status;
}

function main() {
  if (process.env.npm_config_build_from_source !== 'true') {
    const file = loadablePrebuild();
    if (file) {
      console.log(`${tag}: using the prebuilt ${path.relative(root, file)}`);
      return 0;
    }
  }
  return buildFromSource();
}

process.exitCode = main();
