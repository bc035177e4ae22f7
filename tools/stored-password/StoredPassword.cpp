// stored-password: reads a password (UTF-8, one line) on standard input and
// prints the form Taveno's settings window stores for it in Taveno.ini, so
// that ./run-demo writes the demo's password as a user's would be stored.
// The password goes in Windows-1252, as taveno-client sends it.
#include <iostream>
#include <stdexcept>
#include <string>

#include "programs/common/Windows1252.h"
#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_openssl.h"

int main(int argc, char**) {
  if (argc > 1) {
    std::cerr << "usage: stored-password < FILE (the password is the first line of standard input)\n";
    return 2;
  }
  std::string typed;
  if (!std::getline(std::cin, typed)) {
    std::cerr << "stored-password: no password on standard input\n";
    return 2;
  }
  if (!typed.empty() && typed.back() == '\r') typed.pop_back();
  std::string password = Utf8ToWindows1252(typed);
  SecureClear(typed.data(), typed.size());
  try {
    std::cout << HashPassword(password, OpensslPbkdf2(), OpensslRandom()) << '\n';
  } catch (const std::runtime_error& error) {
    SecureClear(password.data(), password.size());
    std::cerr << "stored-password: " << error.what() << '\n';
    return 1;
  }
  SecureClear(password.data(), password.size());
  return std::cout.flush() ? 0 : 1;
}
