// The main window's view of the hiding engine: every call is checked, and a failed call asks
// the user what to do through a FailedCallPrompt.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

  // Shows the failed-call box for a failed hr; throws EOleException on Yes.
  void Check(HRESULT hr, const char* call);
  // Asks about each call that failed on `calls` (made where no box can be shown), in order.
  void CheckFailedCalls(const class FailedCallNotes& calls);

 private:
  // One call answering through a VARIANT_BOOL: checked, and true only when it succeeded and
  // said yes.
  template <class Method, class... Args>
  bool CallBool(const char* call, Method method, const Args&... args);

  std::unique_ptr<IHideMyFoldersAx> engine_;
  FailedCallPrompt& prompt_;
};

// The engine for a command that runs beside the user-interface thread, where no box can be
// shown: every call goes to `engine` as it is, and the command calls that fail as calls (Add,
// Remove, SetItemState) are noted so that the wrapper asks about them afterwards.
class FailedCallNotes : public IHideMyFoldersAx {
 public:
  struct FailedCall {
    const char* call;
    HRESULT hr;
  };

  explicit FailedCallNotes(IHideMyFoldersAx& engine) : engine_(engine) {}
  const std::vector<FailedCall>& Failed() const { return failed_; }

  HRESULT EnableHiding(VARIANT_BOOL* pbSuccess) override;
  HRESULT DisableHiding(VARIANT_BOOL* pbSuccess) override;
  HRESULT UnhideAllFiles(VARIANT_BOOL* pbSuccess) override;
  HRESULT AddItem(const WideString& strFileName, VARIANT_BOOL bInitialState,
                  VARIANT_BOOL* pbSuccess) override;
  HRESULT RemoveAt(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess) override;
  HRESULT GetItemFile(std::int32_t lItemIndex, WideString* pstrFileName,
                      VARIANT_BOOL* pbSuccess) override;
  HRESULT GetItemState(std::int32_t lItemIndex, VARIANT_BOOL* pbState,
                       VARIANT_BOOL* pbSuccess) override;
  HRESULT SetItemState(std::int32_t lItemIndex, VARIANT_BOOL bNewState,
                       VARIANT_BOOL* pbSuccess) override;
  HRESULT SetCurrentHidingEngine(const WideString& strApplicationId,
                                 VARIANT_BOOL* pbSuccess) override;
  HRESULT AddCurProcessToWhiteAppList(VARIANT_BOOL* pbSuccess) override;
  HRESULT get_ItemCount(std::int32_t* plCount) override;
  std::string LastFailureReason() const override { return engine_.LastFailureReason(); }
  bool LastFailureWasListChange() const override { return engine_.LastFailureWasListChange(); }
  bool ListChangedElsewhere() override { return engine_.ListChangedElsewhere(); }
  std::uint64_t ListMark() override { return engine_.ListMark(); }
  bool ItemsChangedSince(std::uint64_t mark, std::vector<std::int32_t>& indexes) override {
    return engine_.ItemsChangedSince(mark, indexes);
  }
  std::vector<ItemStateAnswer> SetItemStates(
      const std::vector<std::int32_t>& indexes, VARIANT_BOOL newState,
      const std::function<bool(std::size_t done)>& keepGoing) override {
    return engine_.SetItemStates(indexes, newState, keepGoing);
  }
  std::string EncryptionAt(std::int32_t index) override { return engine_.EncryptionAt(index); }
  Result<EncryptionPlan> PlanEncryption(std::int32_t index) override {
    return engine_.PlanEncryption(index);
  }
  Outcome EncryptAt(std::int32_t index, const CopyProgress& progress,
                    const std::atomic<bool>* stop) override {
    return engine_.EncryptAt(index, progress, stop);
  }
  Outcome DecryptAt(std::int32_t index, const CopyProgress& progress,
                    const std::atomic<bool>* stop) override {
    return engine_.DecryptAt(index, progress, stop);
  }
  void UseMasterKey(SecretBytes master) override { engine_.UseMasterKey(std::move(master)); }
  void ForgetMasterKey() override { engine_.ForgetMasterKey(); }
  bool HoldsMasterKey() const override { return engine_.HoldsMasterKey(); }
  bool LastFailureNeedsKey() const override { return engine_.LastFailureNeedsKey(); }
  std::vector<std::string> FinishPendingLocks() override { return engine_.FinishPendingLocks(); }

 private:
  HRESULT Note(HRESULT hr, const char* call);

  IHideMyFoldersAx& engine_;
  std::vector<FailedCall> failed_;
};

}  // namespace quillmere
