#pragma once
// What the server does between Beast's HTTP messages and the Bridge, apart
// from the sockets: the bounds of a request, its conversion for the bridge,
// the answer to one that could not be read, the response's headers. The
// server and the web fuzzer both go through these.
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "programs/web/Bridge.h"
#include "programs/web/HttpTypes.h"

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;
using BeastResponse = boost::beast::http::response<boost::beast::http::string_body>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Sets the bounds of one request's head and body on a fresh parser.
void BoundRequest(RequestParser& parser);

// The request as the bridge sees it; peer is the browser's IP address.
HttpRequest ToBridge(const BeastRequest& request, std::string peer);

// The response to write: the bridge's answer with the headers every
// response has.
BeastResponse FromBridge(const HttpResponse& answer, unsigned version, bool keepAlive, bool head);

// The answer to a request that could not be read (413, 431, 400); nothing
// when the connection only ends (closed, reset, timed out).
std::optional<HttpResponse> ReadFailureAnswer(const boost::beast::error_code& error);

// One whole request that is no WebSocket handshake, answered by the bridge.
BeastResponse Answer(Bridge& bridge, const BeastRequest& request, const std::string& peer, std::uint64_t nowMs);
