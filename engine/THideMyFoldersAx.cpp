/*
 * Wraps each engine call so that a failed HRESULT becomes a question to the user, while a plain
 * refusal just comes back as false. Calls that answer only through a success flag go through
 * CallBool; the two item getters follow the same pattern by hand because they also fill an
 * out-value. Check is the common gate: it returns quietly or throws EOleException. FailedCallNotes
 * serves work done where no box can be shown: it forwards to the same interface, records certain
 * failures, and CheckFailedCalls later puts them through Check one by one.
 */
#include "THideMyFoldersAx.h"

#include <utility>

namespace quillmere {

namespace {
constexpr const char* kCaption = "HRCHECK: ";
constexpr const char* kAdvice = "Press [Y]es to terminate, [N]o to continue and [C]ancel to Debug";
}  // namespace

THideMyFoldersAx::THideMyFoldersAx(std::unique_ptr<IHideMyFoldersAx> engine,
                                   FailedCallPrompt& prompt)
    : engine_(std::move(engine)), prompt_(prompt) {}

// Success codes pass without a prompt, even if the engine's own flag says no. Returning after a
// failure means the user chose to go on, so callers must still test hr before using any result.
void THideMyFoldersAx::Check(HRESULT hr, const char* call) {
  if (SUCCEEDED(hr)) return;
  const std::string text = std::string(call) + " failed:\n" + HResultText(hr) + "\n\n" + kAdvice;
  // Cancel has no debugger to go to here, so it continues as No does.
  if (prompt_.Ask(kCaption, text) == FailedCallPrompt::Answer::Yes) throw EOleException(text, hr);
}

// The engine method is passed as a member pointer and its success flag is appended as the last
// argument, so this fits only methods whose final parameter is that flag and which have no other
// out-value.
template <class Method, class... Args>
bool THideMyFoldersAx::CallBool(const char* call, Method method, const Args&... args) {
  VARIANT_BOOL success = VARIANT_FALSE;
  const HRESULT hr = ((*engine_).*method)(args..., &success);
  Check(hr, call);
  // Check may have returned after a failed call, so hr is tested again; the flag counts only when
  // the call itself succeeded.
  return SUCCEEDED(hr) && success != 0;
}

bool THideMyFoldersAx::SetCurrentHidingEngine(const WideString& strApplicationId) {
  return CallBool("SetCurrentHidingEngine", &IHideMyFoldersAx::SetCurrentHidingEngine,
                  strApplicationId);
}
bool THideMyFoldersAx::AddCurProcessToWhiteAppList() {
  return CallBool("AddCurProcessToWhiteAppList", &IHideMyFoldersAx::AddCurProcessToWhiteAppList);
}
bool THideMyFoldersAx::EnableHiding() {
  return CallBool("EnableHiding", &IHideMyFoldersAx::EnableHiding);
}
bool THideMyFoldersAx::DisableHiding() {
  return CallBool("DisableHiding", &IHideMyFoldersAx::DisableHiding);
}
bool THideMyFoldersAx::UnhideAllFiles() {
  return CallBool("UnhideAllFiles", &IHideMyFoldersAx::UnhideAllFiles);
}
bool THideMyFoldersAx::AddItem(const WideString& strFileName, VARIANT_BOOL bInitialState) {
  return CallBool("AddItem", &IHideMyFoldersAx::AddItem, strFileName, bInitialState);
}
bool THideMyFoldersAx::RemoveAt(std::int32_t lItemIndex) {
  return CallBool("RemoveAt", &IHideMyFoldersAx::RemoveAt, lItemIndex);
}
bool THideMyFoldersAx::SetItemState(std::int32_t lItemIndex, VARIANT_BOOL bNewState) {
  return CallBool("SetItemState", &IHideMyFoldersAx::SetItemState, lItemIndex, bNewState);
}

bool THideMyFoldersAx::GetItemFile(std::int32_t lItemIndex, WideString& strFileName) {
  VARIANT_BOOL success = VARIANT_FALSE;
  // The engine writes into a local, so the caller's string is untouched if Check throws and is
  // emptied, not left stale, if the user continues after a failure.
  WideString path;
  const HRESULT hr = engine_->GetItemFile(lItemIndex, &path, &success);
  Check(hr, "GetItemFile");
  strFileName = SUCCEEDED(hr) ? std::move(path) : WideString();
  return SUCCEEDED(hr) && success != 0;
}

bool THideMyFoldersAx::GetItemState(std::int32_t lItemIndex, VARIANT_BOOL& bState) {
  VARIANT_BOOL success = VARIANT_FALSE;
  VARIANT_BOOL state = VARIANT_FALSE;
  const HRESULT hr = engine_->GetItemState(lItemIndex, &state, &success);
  Check(hr, "GetItemState");
  bState = SUCCEEDED(hr) ? state : VARIANT_FALSE;
  return SUCCEEDED(hr) && success != 0;
}

// Throws without asking: a zero returned after a failure would look like an empty list.
std::int32_t THideMyFoldersAx::ItemCount() {
  std::int32_t count = 0;
  const HRESULT hr = engine_->get_ItemCount(&count);
  if (FAILED(hr)) throw EOleException("ItemCount: " + HResultText(hr), hr);
  return count;
}

void THideMyFoldersAx::CheckFailedCalls(const FailedCallNotes& calls) {
  // A Yes throws out of the loop, so the failures after it are not asked about.
  for (const FailedCallNotes::FailedCall& failed : calls.Failed()) Check(failed.hr, failed.call);
}

// Passes hr through unchanged, so the caller sees what the engine gave. A call that succeeds but
// answers no is not noted. The name is kept as a pointer, so it must outlive this object, as
// string literals do.
HRESULT FailedCallNotes::Note(HRESULT hr, const char* call) {
  if (FAILED(hr)) failed_.push_back({call, hr});
  return hr;
}

// Forwarded without a note: a failure here shows only in the returned HRESULT, and
// CheckFailedCalls will not ask about it.
HRESULT FailedCallNotes::EnableHiding(VARIANT_BOOL* pbSuccess) {
  return engine_.EnableHiding(pbSuccess);
}
HRESULT FailedCallNotes::DisableHiding(VARIANT_BOOL* pbSuccess) {
  return engine_.DisableHiding(pbSuccess);
}
HRESULT FailedCallNotes::UnhideAllFiles(VARIANT_BOOL* pbSuccess) {
  return engine_.UnhideAllFiles(pbSuccess);
}
HRESULT FailedCallNotes::AddItem(const WideString& strFileName, VARIANT_BOOL bInitialState,
                                 VARIANT_BOOL* pbSuccess) {
  return Note(engine_.AddItem(strFileName, bInitialState, pbSuccess), "AddItem");
}
HRESULT FailedCallNotes::RemoveAt(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess) {
  return Note(engine_.RemoveAt(lItemIndex, pbSuccess), "RemoveAt");
}
HRESULT FailedCallNotes::GetItemFile(std::int32_t lItemIndex, WideString* pstrFileName,
                                     VARIANT_BOOL* pbSuccess) {
  return engine_.GetItemFile(lItemIndex, pstrFileName, pbSuccess);
}
HRESULT FailedCallNotes::GetItemState(std::int32_t lItemIndex, VARIANT_BOOL* pbState,
                                      VARIANT_BOOL* pbSuccess) {
  return engine_.GetItemState(lItemIndex, pbState, pbSuccess);
}
HRESULT FailedCallNotes::SetItemState(std::int32_t lItemIndex, VARIANT_BOOL bNewState,
                                      VARIANT_BOOL* pbSuccess) {
  return Note(engine_.SetItemState(lItemIndex, bNewState, pbSuccess), "SetItemState");
}
HRESULT FailedCallNotes::SetCurrentHidingEngine(const WideString& strApplicationId,
                                                VARIANT_BOOL* pbSuccess) {
  return engine_.SetCurrentHidingEngine(strApplicationId, pbSuccess);
}
HRESULT FailedCallNotes::AddCurProcessToWhiteAppList(VARIANT_BOOL* pbSuccess) {
  return engine_.AddCurProcessToWhiteAppList(pbSuccess);
}
HRESULT FailedCallNotes::get_ItemCount(std::int32_t* plCount) {
  return engine_.get_ItemCount(plCount);
}

}  // namespace quillmere
