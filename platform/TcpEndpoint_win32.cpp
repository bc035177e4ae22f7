#include "platform/TcpEndpoint_win32.h"

// Placeholder until the endpoint is built.
TcpEndpoint::TcpEndpoint(HINSTANCE, ClientEndpointEvents& events) : events_(events) {}
TcpEndpoint::~TcpEndpoint() = default;
int TcpEndpoint::State() const { return kStateClosed; }
bool TcpEndpoint::Listen() { return false; }
void TcpEndpoint::Accept(RequestId) {}
void TcpEndpoint::Close() {}
std::string TcpEndpoint::GetData() { return {}; }
void TcpEndpoint::SendData(std::string_view) {}
std::string TcpEndpoint::RemoteHostIP() const { return {}; }
