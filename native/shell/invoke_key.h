#pragma once

#include <string>
#include <string_view>

namespace zorva::shell {

// A fresh random key for this run (64 hexadecimal digits from the system's random source). Only the
// injected bridge script of the application's own pages knows it.
std::string generate_invoke_key();

// Compares in time that does not depend on where the texts differ.
bool invoke_keys_match(std::string_view expected, std::string_view given);

} // namespace zorva::shell
