polyfillOrder.push('second');
