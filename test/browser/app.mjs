// An application that uses the package as its users write it, importing it by name: the test
// bundles it with each bundler, with no configuration, and the page that loads the bundle runs the
// vector runner on what the application imported.
/* global window, location -- the application runs in the page */
import * as addon from 'consensus-shuffle';
import { run } from './vectors.mjs';

// The fixtures are served beside the package, or where the page's query says (another origin).
window.results = run(addon, new URLSearchParams(location.search).get('fixtures') ?? '/pkg/test/fixtures');
