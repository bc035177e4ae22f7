#pragma once
// taveno-web's bridge (Bridge, ModuleLink, the server) on a thread of its
// own inside taveno-tray. Each Start is one run with one password; its state
// changes arrive at the window as kBridgeStateMessage, tagged with the run's
// number so that a late message of an earlier run is told apart.
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "programs/web/WebServer.h"
#include "settings/Pbkdf2_win32.h"

class BridgeThread {
 public:
  BridgeThread() = default;
  ~BridgeThread() { Stop(); }
  BridgeThread(const BridgeThread&) = delete;
  BridgeThread& operator=(const BridgeThread&) = delete;

  // Ends the run under way, if any, then starts one that posts to window;
  // returns its number.
  unsigned Start(HWND window, ServerSetup server, BridgeSetup bridge);
  // Ends the run under way and waits for its thread.
  void Stop();

  bool Running() const { return thread_.joinable(); }
  unsigned Run() const { return run_; }
  // The line the server printed last on its error output.
  std::string LastError() const;

 private:
  unsigned run_ = 0;
  std::unique_ptr<ServerStopper> stopper_;
  std::thread thread_;
  BcryptRandom random_;
  BcryptPbkdf2 kdf_;
  mutable std::mutex errorMutex_;
  std::string lastError_;
};
