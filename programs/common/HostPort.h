#pragma once
// "host:port" as people type and read it. An IPv6 address goes in brackets,
// "[::1]:7620", so that its own colons do not read as the port's.
#include <cstdint>
#include <string>

std::string HostPortText(const std::string& host, std::uint16_t port);
