#include "StoreError.h"

#include "ErrnoText.h"

namespace quillmere {

StoreError StoreError::FromErrno(const std::string& verb, const std::string& path, int error,
                                 bool refusal) {
  return StoreError(HResultFromErrno(error),
                    "could not " + verb + " " + path + ": " + ErrnoText(error), refusal);
}

}  // namespace quillmere
