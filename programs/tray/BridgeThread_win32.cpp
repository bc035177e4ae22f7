#include "programs/tray/BridgeThread_win32.h"

#include "programs/tray/TrayMessages_win32.h"

unsigned BridgeThread::Start(HWND window, ServerSetup server, BridgeSetup bridge) {
  Stop();
  const unsigned run = ++run_;
  server.onState = [window, run](ModuleLinkState state, bool unreachable) {
    PostMessageW(window, kBridgeStateMessage, static_cast<WPARAM>(state),
                 static_cast<LPARAM>(run << 1 | (unreachable ? 1u : 0u)));
  };
  server.printError = [this](const std::string& line) {
    const std::lock_guard<std::mutex> lock(errorMutex_);
    lastError_ = line;
  };
  server.stopOnSignals = false;
  stopper_ = std::make_unique<ServerStopper>();
  thread_ = std::thread([this, window, run, server = std::move(server), bridge = std::move(bridge),
                         stopper = stopper_.get()]() mutable {
    const int code = RunWebServer(server, std::move(bridge), random_, kdf_, stopper);
    PostMessageW(window, kBridgeEndedMessage, static_cast<WPARAM>(code), static_cast<LPARAM>(run));
  });
  return run;
}

void BridgeThread::Stop() {
  if (!thread_.joinable()) return;
  stopper_->Stop();
  thread_.join();
  stopper_.reset();
}

std::string BridgeThread::LastError() const {
  const std::lock_guard<std::mutex> lock(errorMutex_);
  return lastError_;
}
