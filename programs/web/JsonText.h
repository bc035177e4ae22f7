#pragma once
// JSON texts for the browsers, built so that no text a peer sent can make
// them fail: nlohmann's dump throws on bytes that are not UTF-8, so every
// dump replaces those with U+FFFD.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "programs/web/HttpTypes.h"

// The JSON text of value; bytes that are not UTF-8 come out as U+FFFD.
std::string Dumped(const nlohmann::json& value);

// {"error": "..."} with this status.
HttpResponse ErrorResponse(int status, std::string_view error);
