/*
 * Turns JSON values into compact one-line text and wraps error messages in a JSON response, whose
 * text goes through Dumped too.
 */
#include "programs/web/JsonText.h"

std::string Dumped(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HttpResponse ErrorResponse(int status, std::string_view error) {
  HttpResponse response;
  response.status = status;
  response.contentType = "application/json";
  response.body = Dumped(nlohmann::json{{"error", std::string(error)}});
  return response;
}
