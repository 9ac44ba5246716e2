// A hiding engine whose answers a test scripts: for failures that the real engine cannot be
// made to show (unreadable items, odd states, failed calls).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IHideMyFoldersAx.h"

namespace quillmere {

struct ScriptedItem {
  WideString path;
  VARIANT_BOOL state = 0;
  bool fileReadable = true;
  bool stateReadable = true;
  HRESULT fileCallResult = S_OK;  // GetItemFile fails as a call when negative
};

// What the test can see and steer; outlives the engine, which the window owns.
struct EngineScript {
  std::vector<ScriptedItem> items;
  bool acceptId = true;
  bool acceptAdd = true;
  bool acceptStateChange = true;
  bool acceptRemove = true;
  HRESULT countResult = S_OK;
  HRESULT idResult = S_OK;
  HRESULT commandCallResult = S_OK;  // AddItem, RemoveAt and SetItemState fail as calls if negative
  std::vector<std::string> calls;
  // The reason a false answer gives, and whether it says that the list changed elsewhere.
  std::string failureReason;
  bool failureWasListChange = false;
  bool changedElsewhere = false;  // ListChangedElsewhere's answer until the next count read
  int elsewhereChecks = 0;
  std::function<void(const std::string& call)> onCall;  // runs as each call is recorded

  int CountOf(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(call, 0) == 0 ? 1 : 0;
    return n;
  }
};

class ScriptedEngine : public IHideMyFoldersAx {
 public:
  explicit ScriptedEngine(EngineScript& script) : s_(script) {}

  HRESULT EnableHiding(VARIANT_BOOL* ok) override { return Answer("EnableHiding", ok, true); }
  HRESULT DisableHiding(VARIANT_BOOL* ok) override { return Answer("DisableHiding", ok, true); }
  HRESULT UnhideAllFiles(VARIANT_BOOL* ok) override { return Answer("UnhideAllFiles", ok, true); }
  HRESULT AddItem(const WideString& path, VARIANT_BOOL state, VARIANT_BOOL* ok) override {
    Record("AddItem " + std::string(path.begin(), path.end()) + " " + std::to_string(state));
    if (FAILED(s_.commandCallResult)) return s_.commandCallResult;
    *ok = ToVariantBool(s_.acceptAdd);
    failed_ = !s_.acceptAdd;
    if (s_.acceptAdd) s_.items.push_back({path, state});
    return S_OK;
  }
  HRESULT RemoveAt(std::int32_t i, VARIANT_BOOL* ok) override {
    Record("RemoveAt " + std::to_string(i));
    if (FAILED(s_.commandCallResult)) return s_.commandCallResult;
    const bool done = Valid(i) && s_.acceptRemove;
    *ok = ToVariantBool(done);
    failed_ = !done;
    if (done) s_.items.erase(s_.items.begin() + i);
    return S_OK;
  }
  HRESULT GetItemFile(std::int32_t i, WideString* path, VARIANT_BOOL* ok) override {
    Record("GetItemFile " + std::to_string(i));
    if (Valid(i) && FAILED(s_.items[i].fileCallResult)) return s_.items[i].fileCallResult;
    const bool readable = Valid(i) && s_.items[i].fileReadable;
    *ok = ToVariantBool(readable);
    failed_ = !readable;
    if (readable) *path = s_.items[i].path;
    return S_OK;
  }
  HRESULT GetItemState(std::int32_t i, VARIANT_BOOL* state, VARIANT_BOOL* ok) override {
    Record("GetItemState " + std::to_string(i));
    const bool readable = Valid(i) && s_.items[i].stateReadable;
    *ok = ToVariantBool(readable);
    if (readable) *state = s_.items[i].state;
    return S_OK;
  }
  HRESULT SetItemState(std::int32_t i, VARIANT_BOOL state, VARIANT_BOOL* ok) override {
    Record("SetItemState " + std::to_string(i) + " " + std::to_string(state));
    if (FAILED(s_.commandCallResult)) return s_.commandCallResult;
    const bool done = Valid(i) && s_.acceptStateChange;
    *ok = ToVariantBool(done);
    failed_ = !done;
    if (done) s_.items[i].state = state;
    return S_OK;
  }
  HRESULT SetCurrentHidingEngine(const WideString&, VARIANT_BOOL* ok) override {
    Record("SetCurrentHidingEngine");
    if (FAILED(s_.idResult)) return s_.idResult;
    *ok = ToVariantBool(s_.acceptId);
    return S_OK;
  }
  HRESULT AddCurProcessToWhiteAppList(VARIANT_BOOL* ok) override {
    return Answer("AddCurProcessToWhiteAppList", ok, true);
  }
  HRESULT get_ItemCount(std::int32_t* count) override {
    Record("ItemCount");
    if (FAILED(s_.countResult)) return s_.countResult;
    *count = static_cast<std::int32_t>(s_.items.size());
    s_.changedElsewhere = false;
    return S_OK;
  }

  std::string LastFailureReason() const override { return failed_ ? s_.failureReason : ""; }
  bool LastFailureWasListChange() const override { return failed_ && s_.failureWasListChange; }
  bool ListChangedElsewhere() override {
    ++s_.elsewhereChecks;
    return s_.changedElsewhere;
  }

 private:
  void Record(const std::string& call) {
    s_.calls.push_back(call);
    if (s_.onCall) s_.onCall(call);
  }
  bool Valid(std::int32_t i) const {
    return i >= 0 && i < static_cast<std::int32_t>(s_.items.size());
  }
  HRESULT Answer(const char* call, VARIANT_BOOL* ok, bool answer) {
    Record(call);
    *ok = ToVariantBool(answer);
    return S_OK;
  }

  EngineScript& s_;
  bool failed_ = false;  // the last command or item read answered false
};

}  // namespace quillmere
