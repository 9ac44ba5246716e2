// Where the tool reads a passphrase or a recovery key: the terminal, without echo, or an open
// descriptor the caller named (--passphrase-fd), one secret a line. A secret goes straight from
// read() into locked memory; it never passes through a std::string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Result.h"
#include "SecretBytes.h"

namespace quillmere {

// The longest secret line taken, its newline not counted.
inline constexpr std::size_t kSecretLineLimit = 1024;

// Fails, saying why, unless `fd` is open for reading. Programs started later (gocryptfs's
// daemon) do not inherit it: they must not keep the caller's pipe open, nor read the secrets
// still in it.
Outcome TakeSecretDescriptor(int fd);

// One line from `fd`, read a byte at a time so that nothing past its newline is consumed (the
// next secret may follow on the same descriptor). The newline, and a carriage return before
// it, are not part of it. A line longer than kSecretLineLimit, a descriptor that ends before
// any byte, or a read error fail, naming `what` ("the passphrase") and never the secret.
Result<SecretBytes> ReadSecretLine(int fd, std::string_view what);

class SecretInput {
 public:
  // From descriptor `fd`; -1: the controlling terminal.
  explicit SecretInput(int fd) : fd_(fd) {}

  bool FromTerminal() const { return fd_ < 0; }

  // One secret. On the terminal `prompt` (such as "Passphrase: ") goes to standard error and
  // the answer is not echoed. `what` names it in failures. An empty one fails.
  Result<SecretBytes> Ask(std::string_view prompt, std::string_view what) const;
  // A new secret: asked twice on the terminal (`repeatPrompt` the second time), which must
  // match; once from a descriptor.
  Result<SecretBytes> AskNew(std::string_view prompt, std::string_view repeatPrompt,
                             std::string_view what) const;
  // A yes-or-no question on the terminal (`question` ends with "[y/N] "); anything but y or
  // yes is no. False when there is no terminal.
  bool Confirm(std::string_view question) const;

 private:
  int fd_;
};

}  // namespace quillmere
