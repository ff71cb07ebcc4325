var polyfillOrder = ['first'];
