/*
 * Copies the Windows Firewall policy out of COM into plain structs, and starts the elevated netsh
 * that changes it. ObserveFirewall asks for the private profile's settings, then ReadRules walks
 * the rule collection and RuleOf copies each rule, so no COM pointer leaves this code. The result
 * is in the form AssessFirewall takes. StartAllowingPhones uses none of this and hands its caller
 * a process handle.
 */
#include "programs/tray/Firewall_win32.h"

#include <netfw.h>
#include <oleauto.h>
#include <shellapi.h>

#include "programs/common/FirewallRule.h"
#include "windows/WideText_win32.h"

namespace {

// A COM interface pointer, released once.
template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (pointer_) pointer_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  // For a COM call to fill. Use it on an empty reference only: a pointer already held would be
  // overwritten without its Release.
  Interface** out() { return &pointer_; }
  void** outVoid() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

// Owns the string a getter allocates. SysFreeString accepts null, so a getter that failed needs no
// special case.
class Bstr {
 public:
  ~Bstr() { SysFreeString(text_); }
  BSTR* out() { return &text_; }
  std::string Utf8() const { return text_ ? NarrowOf(text_, CP_UTF8) : std::string(); }

 private:
  BSTR text_ = nullptr;
};

// A property that cannot be read keeps its default in FirewallRuleSeen. For enabled, inbound,
// protocol and profiles that default keeps Applies from counting the rule.
FirewallRuleSeen RuleOf(INetFwRule* rule) {
  FirewallRuleSeen seen;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  if (SUCCEEDED(rule->get_Enabled(&enabled))) seen.enabled = enabled != VARIANT_FALSE;
  NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
  if (SUCCEEDED(rule->get_Direction(&direction))) seen.inbound = direction == NET_FW_RULE_DIR_IN;
  NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
  if (SUCCEEDED(rule->get_Action(&action))) seen.allow = action == NET_FW_ACTION_ALLOW;
  LONG protocol = 0;
  if (SUCCEEDED(rule->get_Protocol(&protocol))) seen.protocol = protocol;
  LONG profiles = 0;
  if (SUCCEEDED(rule->get_Profiles(&profiles))) seen.profiles = profiles;
  Bstr ports, application, remote;
  if (SUCCEEDED(rule->get_LocalPorts(ports.out()))) seen.localPorts = ports.Utf8();
  if (SUCCEEDED(rule->get_ApplicationName(application.out()))) seen.application = application.Utf8();
  if (SUCCEEDED(rule->get_RemoteAddresses(remote.out()))) seen.remoteAddresses = remote.Utf8();
  return seen;
}

// Every rule; false when the firewall cannot list them.
bool ReadRules(INetFwPolicy2* policy, std::vector<FirewallRuleSeen>& rules) {
  ComRef<INetFwRules> all;
  if (FAILED(policy->get_Rules(all.out())) || !all.get()) return false;
  // The collection gives its enumerator as a bare IUnknown, so the interface that steps through
  // the items has to be queried for.
  ComRef<IUnknown> enumerator;
  if (FAILED(all->get__NewEnum(enumerator.out())) || !enumerator.get()) return false;
  ComRef<IEnumVARIANT> items;
  if (FAILED(enumerator->QueryInterface(IID_IEnumVARIANT, items.outVoid()))) return false;
  VARIANT item;
  VariantInit(&item);
  ULONG fetched = 0;
  // Fetches one item at a time; at the end Next returns S_FALSE, which ends the loop.
  while (items->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    if (item.vt == VT_DISPATCH && item.pdispVal) {
      ComRef<INetFwRule> rule;
      if (SUCCEEDED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), rule.outVoid())))
        rules.push_back(RuleOf(rule.get()));
    }
    // Releases the reference the enumerator handed over, and leaves item empty for the next call.
    // The rule above holds a reference of its own from QueryInterface.
    VariantClear(&item);
  }
  return true;
}

}  // namespace

FirewallSeen ObserveFirewall() {
  FirewallSeen seen;
  ComRef<INetFwPolicy2> policy;
  if (FAILED(CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                              policy.outVoid())))
    return seen;
  VARIANT_BOOL enabled = VARIANT_TRUE, blockAll = VARIANT_FALSE;
  NET_FW_ACTION inbound = NET_FW_ACTION_BLOCK;
  if (FAILED(policy->get_FirewallEnabled(NET_FW_PROFILE2_PRIVATE, &enabled))) return seen;
  if (FAILED(policy->get_BlockAllInboundTraffic(NET_FW_PROFILE2_PRIVATE, &blockAll))) return seen;
  if (FAILED(policy->get_DefaultInboundAction(NET_FW_PROFILE2_PRIVATE, &inbound))) return seen;
  LONG current = 0;
  if (FAILED(policy->get_CurrentProfileTypes(&current))) return seen;
  if (!ReadRules(policy.get(), seen.rules)) return seen;
  seen.currentProfiles = current;
  // Set only once every query has succeeded. The earlier returns leave it false, which
  // AssessPrivate answers with kUnknown.
  seen.known = true;
  seen.privateEnabled = enabled != VARIANT_FALSE;
  seen.blockAllInbound = blockAll != VARIANT_FALSE;
  seen.defaultAllowsInbound = inbound == NET_FW_ACTION_ALLOW;
  return seen;
}

HANDLE StartAllowingPhones(HWND owner, std::uint16_t port, std::string* error) {
  // Kept in a variable because run only points to the text, which must live until ShellExecuteExW
  // returns.
  const std::wstring arguments = WideOf(FirewallAllowArguments(kPageFirewallRule, port), CP_UTF8);
  SHELLEXECUTEINFOW run = {};
  run.cbSize = sizeof run;
  // SEE_MASK_NOCLOSEPROCESS has hProcess filled in, and makes closing that handle the caller's
  // duty. SEE_MASK_NOASYNC has the call finish the launch before it returns.
  run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  run.hwnd = owner;
  // This verb is what brings up the elevation prompt.
  run.lpVerb = L"runas";
  run.lpFile = L"netsh.exe";
  run.lpParameters = arguments.c_str();
  run.nShow = SW_HIDE;
  if (ShellExecuteExW(&run) && run.hProcess) return run.hProcess;
  // Read at once, before another call can replace it.
  const DWORD code = GetLastError();
  *error = code == ERROR_CANCELLED ? std::string()
                                   : "netsh could not be started (error " + std::to_string(code) + ")";
  return nullptr;
}
