#pragma once

#include "utils/json/JsonContainer.h"

// What the settings model needs of the menu host, declared here and defined
// by the host, so that the model builds and is tested without the program
// around it. Test programs link glyphora_testing, which defines them with
// switches of its own.
namespace aaMenuApp {

// The application's call-logging switch for presets-library calls. Throws
// utils::Exception "Glyphora is not created, please create before calling
// this API" when the application object does not exist. Any thread.
bool hostLogEachSDKCall();

// The cached book-open document, parsed; a null container when the file
// cannot be opened. Throws utils::Exception when it holds text that is not
// JSON. Any thread.
utils::json::JsonContainer hostReadContextFromCache();

} // namespace aaMenuApp
