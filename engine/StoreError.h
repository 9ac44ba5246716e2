// The store's failure: thrown inside the engine (its throw is what rolls a transaction back)
// and turned into the call's failure code at the engine's edge.
#pragma once

#include <stdexcept>
#include <string>

#include "OleTypes.h"

namespace quillmere {

// A store failure: the failure code for the call and a one-line reason. A refusal (the disk is
// full, another program holds the list too long) answers the call false instead of failing it.
class StoreError : public std::runtime_error {
 public:
  StoreError(HRESULT code, const std::string& reason, bool refusal = false)
      : std::runtime_error(reason), code_(code), refusal_(refusal) {}

  // A system call's failure on a file or folder: "could not <verb> <path>: <the system's
  // text>", with the errno as its code.
  static StoreError FromErrno(const std::string& verb, const std::string& path, int error,
                              bool refusal = false);

  HRESULT Code() const { return code_; }
  bool Refusal() const { return refusal_; }

 private:
  HRESULT code_;
  bool refusal_;
};

}  // namespace quillmere
