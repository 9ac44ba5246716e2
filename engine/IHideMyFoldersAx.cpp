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

}  // namespace quillmere
