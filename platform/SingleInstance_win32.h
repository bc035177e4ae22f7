#pragma once
#include <windows.h>

// A named mutex held for the life of the process: a second start of Taveno,
// in either mode, finds it.
class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool AnotherIsRunning() const { return another_; }

 private:
  HANDLE mutex_ = nullptr;
  bool another_ = false;
};
