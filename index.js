'use strict';
// Loads the native addon: build/Release/*.node as `npm install` builds it, or a matching
// prebuild from prebuilds/<platform>-<arch>/.
module.exports = require('node-gyp-build')(__dirname);
