console.log('before the failure');
throw new Error('bundle broke');
