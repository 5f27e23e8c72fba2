// An application that uses the package as its users write it, importing it by name: the test
// bundles it with each bundler, with no configuration, and the page that loads the bundle runs the
// vector runner on what the application imported.
/* global window -- the application runs in the page */
import * as addon from 'consensus-shuffle';
import { run } from './vectors.mjs';

window.results = run(addon, '/pkg/test/fixtures');
