#pragma once
// The resource string table as it is compiled into the program: the text of resources/strings,
// byte for byte (UTF-8, one "<number><TAB><text>" line per string, "#" comment lines).
// framework/core parses it once and serves it through LoadStr; nothing else should read it.

#include <string_view>

// The whole table text. Static storage; safe to call from any thread.
std::string_view ResourceStringTableText();

// The product version from the build (the CMake project version), for example "1.0.0.0".
std::string_view ResourceProductVersionText();
