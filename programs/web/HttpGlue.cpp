/*
 * Carries a request from Beast's parser to the bridge and its answer back. BoundRequest has to run
 * before the parser reads, since its limits raise the errors that ReadFailureAnswer turns into 413
 * and 431. A request read whole goes through Answer, which copies it into an HttpRequest, lets the
 * bridge handle it and builds the Beast response.
 */
#include "programs/web/HttpGlue.h"

#include <string>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "programs/web/JsonText.h"
#include "programs/web/WebLimits.h"

namespace http = boost::beast::http;

void BoundRequest(RequestParser& parser) {
  parser.body_limit(kMaxRequestBodyBytes);
  parser.header_limit(static_cast<std::uint32_t>(kMaxRequestHeaderBytes));
}

HttpRequest ToBridge(const BeastRequest& request, std::string peer) {
  HttpRequest out;
  out.method = std::string(request.method_string());
  out.target = std::string(request.target());
  out.host = std::string(request[http::field::host]);
  if (const auto origin = request.find(http::field::origin); origin != request.end())
    out.origin = std::string(origin->value());
  // Beast keeps fields of one name side by side, so the run ends at the first other name; headers
  // "a=1" and "b=2" become "a=1; b=2".
  for (auto cookie = request.find(http::field::cookie); cookie != request.end() && cookie->name() == http::field::cookie;
       ++cookie) {
    if (!out.cookie.empty()) out.cookie += "; ";
    out.cookie += std::string(cookie->value());
  }
  out.body = request.body();
  out.peer = std::move(peer);
  return out;
}

BeastResponse FromBridge(const HttpResponse& answer, unsigned version, bool keepAlive, bool head) {
  BeastResponse response{static_cast<http::status>(answer.status), version};
  for (const auto& [name, value] : Bridge::CommonHeaders()) response.set(name, value);
  bool cacheSet = false;
  for (const auto& [name, value] : answer.headers) {
    // insert, unlike set, keeps earlier fields of the same name, so an answer can repeat a header.
    response.insert(name, value);
    cacheSet = cacheSet || name == "Cache-Control";
  }
  if (!cacheSet) response.set(http::field::cache_control, "no-store");
  if (!answer.contentType.empty()) response.set(http::field::content_type, answer.contentType);
  response.body() = answer.body;
  response.keep_alive(keepAlive);
  response.prepare_payload();
  // Cleared only after prepare_payload has counted the body: a HEAD response keeps its
  // Content-Length but carries no bytes.
  if (head) response.body().clear();
  return response;
}

std::optional<HttpResponse> ReadFailureAnswer(const boost::beast::error_code& error) {
  // The limits are tested first because their errors share the category below and would otherwise
  // end as 400.
  if (error == http::error::body_limit)
    return ErrorResponse(413, "a request body is at most " + std::to_string(kMaxRequestBodyBytes >> 10) + " KiB");
  if (error == http::error::header_limit) return ErrorResponse(431, "the request's header is too large");
  // The parser's own errors are the request's fault; the stream's (closed,
  // reset, timed out) end the connection without a word.
  const bool malformed = error.category() == http::make_error_code(http::error::bad_target).category();
  // These two are in the parser's category as well, but only mean that the peer stopped sending.
  if (malformed && error != http::error::end_of_stream && error != http::error::partial_message)
    return ErrorResponse(400, "not a well-formed HTTP request");
  return std::nullopt;
}

BeastResponse Answer(Bridge& bridge, const BeastRequest& request, const std::string& peer, std::uint64_t nowMs) {
  const HttpResponse answer = bridge.Handle(ToBridge(request, peer), nowMs);
  return FromBridge(answer, request.version(), request.keep_alive(), request.method() == http::verb::head);
}
