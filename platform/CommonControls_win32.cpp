#include "platform/CommonControls_win32.h"

#include <memory>
#include <type_traits>

namespace {

// Loaded once and kept to the end of the process; the manifest makes it
// version 6.
class CommonControls {
 public:
  static const CommonControls& Get() {
    static const CommonControls commonControls;
    return commonControls;
  }

  decltype(&SetWindowSubclass) setWindowSubclass = nullptr;
  decltype(&RemoveWindowSubclass) removeWindowSubclass = nullptr;
  decltype(&DefSubclassProc) defSubclassProc = nullptr;

 private:
  struct Unloader {
    void operator()(HMODULE module) const { FreeLibrary(module); }
  };

  CommonControls() : module_(LoadLibraryA("comctl32.dll")) {
    if (!module_) return;
    decltype(&InitCommonControls) init = nullptr;
    if (Find(init, "InitCommonControls")) init();
    // All three or none: a subclass must be able to pass messages on.
    if (!Find(setWindowSubclass, "SetWindowSubclass") ||
        !Find(removeWindowSubclass, "RemoveWindowSubclass") || !Find(defSubclassProc, "DefSubclassProc"))
      setWindowSubclass = nullptr;
  }

  template <typename Function>
  bool Find(Function& function, const char* name) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
    return function != nullptr;
  }

  std::unique_ptr<std::remove_pointer_t<HMODULE>, Unloader> module_;
};

}  // namespace

void InitCommonControlsOnce() { CommonControls::Get(); }

bool SetSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data) {
  const CommonControls& controls = CommonControls::Get();
  return controls.setWindowSubclass && controls.setWindowSubclass(window, procedure, id, data);
}

void RemoveSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id) {
  const CommonControls& controls = CommonControls::Get();
  if (controls.setWindowSubclass) controls.removeWindowSubclass(window, procedure, id);
}

LRESULT DefSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only a window that SetSubclass took gets here, so the calls are there.
  return CommonControls::Get().defSubclassProc(window, message, wParam, lParam);
}
