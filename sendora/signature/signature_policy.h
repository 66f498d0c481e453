// Where the signature policy comes from: the trusted public keys an administrator installs as
// <root>/trusted-keys.d/*.pub (counted only when they pass the same ownership rules as the
// registry's drop-in fragments), and the machine registry's value
//   HKEY_LOCAL_MACHINE\SOFTWARE\Velmora Industries, Ltd.\Lumetta Sendora  "RequireSignature"
// (any type; a non-zero number requires a signature even with no key installed).
//
// It fails closed: a key file that is present but does not count (the ownership rules, a
// malformed key) still requires a signature, so a key an attacker could have replaced never
// turns the check off; and a machine hive that cannot be read requires one too.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sendora/signature/signature_check.h"

namespace sendora {

// <root>/trusted-keys.d (SENDORA_SYSTEM_ROOT, else /etc/lumetta-sendora).
std::filesystem::path TrustedKeysFolder();

// The policy in force now. `ignored`, when given, receives one line per key file that does not
// count, saying why (also traced with SENDORA_DEBUG).
SignaturePolicy LoadSignaturePolicy(std::vector<std::string>* ignored = nullptr);

}  // namespace sendora
