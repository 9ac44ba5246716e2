// Placeholder until the engine lands.
#include "LinuxHidingEngine.h"

#include <cstdlib>

namespace quillmere {

class LinuxHidingEngine::Impl {
 public:
  std::filesystem::path folder;
  std::string reason = "not implemented";
};

LinuxHidingEngine::LinuxHidingEngine(std::filesystem::path storeFolder)
    : impl_(std::make_unique<Impl>()) {
  impl_->folder = std::move(storeFolder);
}
LinuxHidingEngine::~LinuxHidingEngine() = default;

std::filesystem::path LinuxHidingEngine::DefaultStoreFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base = (xdg && *xdg == '/') ? std::filesystem::path(xdg)
                               : std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".local/share";
  return base / "quillmere" / "engine";
}
const std::string& LinuxHidingEngine::LastFailureReason() const { return impl_->reason; }
HRESULT LinuxHidingEngine::EnableHiding(VARIANT_BOOL* b) { *b = VARIANT_TRUE; return S_OK; }
HRESULT LinuxHidingEngine::DisableHiding(VARIANT_BOOL* b) { *b = VARIANT_TRUE; return S_OK; }
HRESULT LinuxHidingEngine::UnhideAllFiles(VARIANT_BOOL* b) { *b = VARIANT_TRUE; return S_OK; }
HRESULT LinuxHidingEngine::AddItem(const WideString&, VARIANT_BOOL, VARIANT_BOOL* b) { *b = VARIANT_FALSE; return S_OK; }
HRESULT LinuxHidingEngine::RemoveAt(std::int32_t, VARIANT_BOOL* b) { *b = VARIANT_FALSE; return S_OK; }
HRESULT LinuxHidingEngine::GetItemFile(std::int32_t, WideString*, VARIANT_BOOL* b) { *b = VARIANT_FALSE; return S_OK; }
HRESULT LinuxHidingEngine::GetItemState(std::int32_t, VARIANT_BOOL*, VARIANT_BOOL* b) { *b = VARIANT_FALSE; return S_OK; }
HRESULT LinuxHidingEngine::SetItemState(std::int32_t, VARIANT_BOOL, VARIANT_BOOL* b) { *b = VARIANT_FALSE; return S_OK; }
HRESULT LinuxHidingEngine::SetCurrentHidingEngine(const WideString&, VARIANT_BOOL* b) { *b = VARIANT_TRUE; return S_OK; }
HRESULT LinuxHidingEngine::AddCurProcessToWhiteAppList(VARIANT_BOOL* b) { *b = VARIANT_TRUE; return S_OK; }
HRESULT LinuxHidingEngine::get_ItemCount(std::int32_t* n) { *n = 0; return S_OK; }

}  // namespace quillmere
