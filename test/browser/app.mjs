// An application that uses the package, as the test bundles it with esbuild: it imports the
// package by name and re-exports what the page's vector runner calls.
export * from 'consensus-shuffle';
