#include "link/HostLink.h"

#include "link/Protocol.h"

bool HostLink::SendAppComm(std::string_view text, const std::function<bool()>& stillWanted) {
  log_.ToHost(text);  // first, so a text that is dropped is logged too
  std::size_t charsCopied = 0;
  const bool asked = host_.QueryText(lAppCommHwnd, charsCopied);
  if (!asked || charsCopied != 0 || !stillWanted()) return false;
  std::string windowText = std::to_string(appComm_.Handle());
  windowText.reserve(windowText.size() + 1 + text.size());
  windowText.append("|").append(text);
  return host_.WriteText(lAppCommHwnd, windowText);
}

void HostLink::AppComm_Change() {
  // Taken before anything can run nested, so no text is handled twice; the
  // emptying raises no Change of its own.
  const std::string text = appComm_.TakeText();
  if (text.empty()) return;
  log_.FromHost(text);

  // The part before the first "|", or the whole text when it has none.
  const std::string_view name = std::string_view(text).substr(0, text.find('|'));
  if (name == kAppClose) {
    owner_.PlayerEndedModule();
    return;
  }
  if (client_.ClientLoggedIn()) client_.SendToClient(text);
}
