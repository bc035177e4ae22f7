#pragma once
// Who a browser's session belongs to: the owner logged in with the module's
// password; a guest came with the owner's invite and may do what the
// buttons file lets guests do.
enum class Role { kOwner, kGuest };

// The role's name in the browsers' messages: "owner", "guest".
inline const char* RoleName(Role role) { return role == Role::kGuest ? "guest" : "owner"; }
