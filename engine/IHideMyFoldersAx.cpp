#include "IHideMyFoldersAx.h"

namespace quillmere {

std::vector<ItemStateAnswer> IHideMyFoldersAx::SetItemStates(
    const std::vector<std::int32_t>& indexes, VARIANT_BOOL newState,
    const std::function<bool(std::size_t done)>& keepGoing) {
  std::vector<ItemStateAnswer> answers(indexes.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (keepGoing && !keepGoing(i)) break;
    ItemStateAnswer& answer = answers[i];
    answer.reached = true;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = SetItemState(indexes[i], newState, &ok);
    answer.done = SUCCEEDED(hr) && ok;
    if (answer.done) continue;
    answer.listChanged = LastFailureWasListChange();
    answer.reason = FailureReason(*this, hr);
  }
  return answers;
}

std::string FailureReason(const IHideMyFoldersAx& engine, HRESULT hr) {
  std::string why = engine.LastFailureReason();
  if (why.empty() && FAILED(hr)) why = HResultText(hr);
  return why;
}

std::string ReasonOrRefused(std::string reason) {
  return reason.empty() ? std::string("the engine refused") : reason;
}

std::string FailureText(const IHideMyFoldersAx& engine, HRESULT hr) {
  return ReasonOrRefused(FailureReason(engine, hr));
}

namespace {
Failure NoEncryption() {
  return Failure{"this hiding engine cannot encrypt folders"};
}
}  // namespace

std::string IHideMyFoldersAx::EncryptionAt(std::int32_t) {
  return {};
}
Result<EncryptionPlan> IHideMyFoldersAx::PlanEncryption(std::int32_t) {
  return NoEncryption();
}
Outcome IHideMyFoldersAx::EncryptAt(std::int32_t, const CopyProgress&, const std::atomic<bool>*) {
  return NoEncryption();
}
Outcome IHideMyFoldersAx::DecryptAt(std::int32_t, const CopyProgress&, const std::atomic<bool>*) {
  return NoEncryption();
}
void IHideMyFoldersAx::UseMasterKey(SecretBytes) {}
void IHideMyFoldersAx::ForgetMasterKey() {}
bool IHideMyFoldersAx::HoldsMasterKey() const {
  return false;
}
bool IHideMyFoldersAx::LastFailureNeedsKey() const {
  return false;
}
std::vector<std::string> IHideMyFoldersAx::FinishPendingLocks() {
  return {};
}

}  // namespace quillmere
