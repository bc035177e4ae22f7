#include "programs/web/RequestChecks.h"

#include <string>

#include "programs/common/AsciiCase.h"

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsIPv4(std::string_view name) {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = name.find('.');
    const std::string_view number = name.substr(0, dot);
    if (!IsDigits(number) || number.size() > 3 || std::stoi(std::string(number)) > 255) return false;
    const bool last = part == 3;
    if (last != (dot == std::string_view::npos)) return false;
    if (!last) name.remove_prefix(dot + 1);
  }
  return true;
}

bool IsBracketedIPv6(std::string_view name) {
  return name.size() > 2 && name.front() == '[' && name.back() == ']' &&
         name.substr(1, name.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos &&
         name.find(':') != std::string_view::npos;
}

std::string_view WithoutFinalDot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

}  // namespace

std::optional<std::string_view> HostName(std::string_view host) {
  const std::size_t close = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  std::string_view name = host;
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    if (!IsDigits(host.substr(colon + 1))) return std::nullopt;
    name = host.substr(0, colon);
  }
  if (name.empty()) return std::nullopt;
  return name;
}

bool HostAdmitted(std::string_view host, const std::vector<std::string>& names) {
  const std::optional<std::string_view> name = HostName(host);
  if (!name) return false;
  if (IsIPv4(*name) || IsBracketedIPv6(*name)) return true;
  const std::string_view bare = WithoutFinalDot(*name);
  if (EqualsIgnoringCase(bare, "localhost")) return true;
  for (const std::string& allowed : names)
    if (!allowed.empty() && EqualsIgnoringCase(bare, WithoutFinalDot(allowed))) return true;
  return false;
}

bool OriginMatchesHost(std::string_view origin, std::string_view host) {
  if (host.empty()) return false;
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
    if (origin.size() > scheme.size() && EqualsIgnoringCase(origin.substr(0, scheme.size()), scheme))
      return EqualsIgnoringCase(origin.substr(scheme.size()), host);
  return false;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    const std::string_view pair = Trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && Trim(pair.substr(0, equals)) == name)
      return std::string(Trim(pair.substr(equals + 1)));
  }
  return std::nullopt;
}

const char* ContentTypeFor(std::string_view name) {
  struct Type {
    const char* ending;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const Type& type : kTypes)
    if (EndsWith(name, type.ending)) return type.type;
  return "application/octet-stream";
}

std::string_view TargetPath(std::string_view target) { return target.substr(0, target.find('?')); }
