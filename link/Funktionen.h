#pragma once
// Text procedures of the client link: the login value is a field of the
// login message.
#include <cstdint>
#include <string>
#include <string_view>

// The index-th field (from 1) of text split at every delimiter; empty when the
// delimiter does not occur at all or text has fewer fields.
std::string GetField(std::string_view text, int index, std::string_view delimiter);
