#include "platform/SingleInstance_win32.h"

SingleInstance::SingleInstance() {
  mutex_ = CreateMutexA(nullptr, FALSE, "Lyrabel.Taveno.Instance");
  another_ = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
  if (mutex_) CloseHandle(mutex_);
}
