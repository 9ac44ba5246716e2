// The words the window uses for encrypted folders: a row's status, what encrypting a folder
// will take, and how strong a new passphrase is.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <string>

#include "EncryptionTypes.h"

namespace quillmere {

class EncryptionTexts {
  Q_DECLARE_TR_FUNCTIONS(EncryptionTexts)

 public:
  // "Encrypted (kernel)", "Encrypted (gocryptfs)"; empty for a folder that is not encrypted.
  static QString Status(const std::string& backend);
  // "12.5 MB", in the user's locale.
  static QString Size(std::uint64_t bytes);
  // What Encrypt Folder will do to `folder`, how long it takes, and what it leaves on the disk.
  static QString EncryptExplanation(const QString& folder, const EncryptionPlan& plan);
  // The judgement shown under the strength bar for a score of 0 to 4.
  static QString StrengthWords(int score);
};

}  // namespace quillmere
