// A profile (INI) file with the reading and writing rules of Windows profile files.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  // The value of key in section, or defaultValue when either is missing. Never throws: a file
  // that cannot be read counts as missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

  // As ReadString, but only a missing file (or section, or key) gives defaultValue: a file that
  // is there and cannot be read (no permission, a read error, a folder or a device in its place)
  // throws EIniFileException("Unable to read <path>: <reason>").
  std::string ReadStringChecked(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const;

  // Replaces (or adds) one value, leaving every other byte of the file as it was.
  // Throws EIniFileException("Unable to write to <path>") and leaves the file untouched on
  // failure. The new content normally replaces the file by a rename; a file with several hard
  // links, or one in a folder this user cannot write to, or one whose owner a new file could
  // not keep, is rewritten in place instead (same inode, owner, mode and links), as the Windows
  // profile functions do.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Several values of one section in one write, as WriteString writes one: all or none.
  using KeyValue = std::pair<std::string, std::string>;
  void WriteStrings(const std::string& section, const std::vector<KeyValue>& values);

 private:
  std::string fileName_;
};

}  // namespace quillmere
