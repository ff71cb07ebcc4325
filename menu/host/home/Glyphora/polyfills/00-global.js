// The screens read the global object under the name browsers give it.
var window = this;
