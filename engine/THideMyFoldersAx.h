// The main window's view of the hiding engine: every call is checked, and a failed call asks
// the user what to do through a FailedCallPrompt.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "IHideMyFoldersAx.h"

namespace quillmere {

// An automation call that failed, carrying its failure code.
class EOleException : public std::runtime_error {
 public:
  EOleException(const std::string& message, HRESULT code)
      : std::runtime_error(message), code_(code) {}
  HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// Asks the user about a failed call (a Yes/No/Cancel box in the program).
class FailedCallPrompt {
 public:
  enum class Answer { Yes, No, Cancel };
  virtual ~FailedCallPrompt() = default;
  virtual Answer Ask(const std::string& caption, const std::string& text) = 0;
};

class THideMyFoldersAx {
 public:
  THideMyFoldersAx(std::unique_ptr<IHideMyFoldersAx> engine, FailedCallPrompt& prompt);

  // Each gives the engine's success answer; a failed call that the user lets pass gives false
  // (and empty or zero out-values).
  bool SetCurrentHidingEngine(const WideString& strApplicationId);
  bool AddCurProcessToWhiteAppList();
  bool EnableHiding();
  bool DisableHiding();
  bool UnhideAllFiles();
  bool AddItem(const WideString& strFileName, VARIANT_BOOL bInitialState);
  bool RemoveAt(std::int32_t lItemIndex);
  bool GetItemFile(std::int32_t lItemIndex, WideString& strFileName);
  bool GetItemState(std::int32_t lItemIndex, VARIANT_BOOL& bState);
  bool SetItemState(std::int32_t lItemIndex, VARIANT_BOOL bNewState);

  // Throws EOleException when the count cannot be read.
  std::int32_t ItemCount();

  IHideMyFoldersAx& Engine() { return *engine_; }

 private:
  // Shows the failed-call box for a failed hr; throws EOleException on Yes.
  void Check(HRESULT hr, const char* call);

  std::unique_ptr<IHideMyFoldersAx> engine_;
  FailedCallPrompt& prompt_;
};

}  // namespace quillmere
