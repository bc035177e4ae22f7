#include "link/HostLink.h"

#include "link/Framing.h"
#include "link/Protocol.h"

bool HostLink::SendAppComm(std::string_view text, const std::function<bool()>& stillWanted) {
  log_.ToHost(text);  // first, so a text that is dropped is logged too
  std::size_t charsCopied = 0;
  const bool asked = host_.QueryText(state_.lAppCommHwnd, charsCopied);
  // The host's own texts are handled while it is asked; after an "AppClose"
  // among them the module has ended, and nothing more goes to the host.
  if (!asked || charsCopied != 0 || ended_ || !stillWanted()) return false;
  std::string windowText = std::to_string(appComm_.Handle());
  windowText.reserve(windowText.size() + 1 + text.size());
  windowText.append("|").append(text);
  return host_.WriteText(state_.lAppCommHwnd, windowText);
}

void HostLink::AppComm_Change() {
  std::string text = appComm_.Text();
  if (text.empty()) return;
  // Emptied before anything can run nested, so no text is handled twice.
  appComm_.SetText("");
  log_.FromHost(text);

  // The part before the first "|", or the whole text when it has none.
  const std::string_view name = std::string_view(text).substr(0, text.find('|'));
  if (name == kAppClose) {
    ended_ = true;
    if (ClientLoggedIn()) SendToClient(kAppClose);
    winsock1_.Close();
    einstellungen_.Close();
    return;
  }
  if (ClientLoggedIn()) SendToClient(text);
}

bool HostLink::ClientLoggedIn() const {
  return winsock1_.State() == kStateConnected && state_.bLoggedIn;
}

void HostLink::SendToClient(std::string_view text) {
  if (auto frame = PackMessage(text, log_)) {
    winsock1_.SendData(*frame);
    pump_.RunOnePass();
  }
}
