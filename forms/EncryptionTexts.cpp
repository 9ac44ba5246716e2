#include "EncryptionTexts.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace quillmere {

QString EncryptionTexts::Status(const std::string& backend) {
  if (backend.empty()) return {};
  if (backend == "kernel") return tr("Encrypted (kernel)");
  if (backend == "gocryptfs") return tr("Encrypted (gocryptfs)");
  return tr("Encrypted (%1)").arg(QString::fromStdString(backend));
}

QString EncryptionTexts::Size(std::uint64_t bytes) {
  return QLocale().formattedDataSize(static_cast<qint64>(std::min<std::uint64_t>(
      bytes, static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))));
}

QString EncryptionTexts::EncryptExplanation(const QString& folder, const EncryptionPlan& plan) {
  const QString backend = plan.backend == "kernel"      ? tr("the kernel's own encryption")
                          : plan.backend == "gocryptfs" ? tr("gocryptfs")
                                                        : QString::fromStdString(plan.backend);
  const int entries = static_cast<int>(
      std::min<std::uint64_t>(plan.entries, static_cast<std::uint64_t>(INT32_MAX)));
  return tr("Quillmere will encrypt %1 with %2.").arg(folder, backend) + QStringLiteral("\n\n") +
         tr("Its %n files and folders (%1) are copied into a new encrypted folder, checked, and "
            "put in its place; this takes about as long as copying them. Cancel leaves the folder "
            "as it is.",
            nullptr, entries)
             .arg(Size(plan.bytes)) +
         QStringLiteral("\n\n") +
         tr("The old unencrypted copy is deleted afterwards, but its data may stay readable on "
            "the disk for a while, on an SSD above all. A folder you mean to keep private is best "
            "encrypted while it is still empty.") +
         QStringLiteral("\n\n") +
         tr("Once encrypted, the folder is locked whenever it is hidden and needs your "
            "encryption passphrase to be shown again.");
}

QString EncryptionTexts::StrengthWords(int score) {
  switch (std::clamp(score, 0, 4)) {
    case 0:
      return tr("Very weak");
    case 1:
      return tr("Weak");
    case 2:
      return tr("Fair");
    case 3:
      return tr("Strong");
    default:
      return tr("Very strong");
  }
}

}  // namespace quillmere
