#include "KeyPrompts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Escape.h"

namespace quillmere {

namespace {

void WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

Result<SecretBytes> UnlockMasterKey(const EncryptionKeys& keys, const SecretInput& input,
                                    bool recoveryKey, std::string_view prompt) {
  if (!recoveryKey && !keys.HasPassphrase())
    return Result<SecretBytes>::Failed("no passphrase is set (there is no key file in " +
                                       KeyFileLocation::Default().main +
                                       "); if it was lost, use the recovery key (--recovery-key)");
  const Result<SecretBytes> secret = recoveryKey ? input.Ask("Recovery key: ", "the recovery key")
                                                 : input.Ask(prompt, "the passphrase");
  if (!secret) return secret.failure();
  return recoveryKey ? keys.UnlockWithRecoveryKey(*secret) : keys.Unlock(*secret);
}

Result<SecretBytes> AskNewPassphrase(const EncryptionKeys& keys, const SecretInput& input,
                                     std::string_view prompt, std::string_view repeatPrompt) {
  Result<SecretBytes> passphrase = input.AskNew(prompt, repeatPrompt, "the new passphrase");
  if (!passphrase || keys.MatchesStartUpPassword(*passphrase)) return passphrase;
  const PassphraseStrength strength = EstimateStrength(*passphrase);
  if (!strength.weak) return passphrase;
  const std::string words = strength.words.empty() ? "weak" : strength.words;
  if (!input.FromTerminal()) {
    std::fprintf(stderr, "quillmere-engine: warning: the new passphrase is weak (%s)\n",
                 EscapeForLine(words).c_str());
    return passphrase;
  }
  if (!input.Confirm("This passphrase is weak (" + EscapeForLine(words) +
                     "). Use it anyway? [y/N] "))
    return Result<SecretBytes>::Failed("the weak passphrase was not taken; nothing was changed");
  return passphrase;
}

Result<SecretBytes> SetFirstPassphrase(EncryptionKeys& keys, const SecretInput& input) {
  const Result<SecretBytes> passphrase = AskNewPassphrase(
      keys, input, "New passphrase for encrypted folders: ", "Repeat the passphrase: ");
  if (!passphrase) return passphrase.failure();
  Result<FirstKeys> made = keys.SetFirstPassphrase(*passphrase);
  if (!made) return made.failure();
  PrintRecoveryKey(made->recoveryKeyText);
  return std::move(made->master);
}

void PrintRecoveryKey(const SecretBytes& text) {
  // Straight to the descriptor: stdio's buffer would keep a copy of the key.
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, text.data(), text.size());
  WriteAll(STDOUT_FILENO, reinterpret_cast<const unsigned char*>("\n"), 1);
  std::fputs(
      "quillmere-engine: the recovery key printed on standard output is shown only this once: "
      "write it down and keep it somewhere other than this computer; it opens your encrypted "
      "folders when the passphrase is forgotten\n",
      stderr);
}

}  // namespace quillmere
