// A profile (INI) file with the reading and writing rules of Windows profile files.
#pragma once

#include <stdexcept>
#include <string>

namespace quillmere {

class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  // The value of key in section, or defaultValue when either is missing. Never throws.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

  // Replaces (or adds) one value, leaving every other byte of the file as it was.
  // Throws EIniFileException("Unable to write to <path>") and leaves the file untouched on
  // failure.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

 private:
  std::string fileName_;
};

}  // namespace quillmere
