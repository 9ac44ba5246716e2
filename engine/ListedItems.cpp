#include "ListedItems.h"

#include <utility>

namespace quillmere {

HRESULT ReadListedItems(IHideMyFoldersAx& engine, const std::function<void(ListedItem&)>& item,
                        const std::function<void(std::int32_t index, HRESULT hr)>& failed,
                        bool withState) {
  std::int32_t count = 0;
  const HRESULT counted = engine.get_ItemCount(&count);
  if (FAILED(counted)) return counted;
  for (std::int32_t index = 0; index < count; ++index) {
    ListedItem listed;
    listed.index = index;
    VARIANT_BOOL ok = VARIANT_FALSE, state = VARIANT_FALSE;
    HRESULT hr = engine.GetItemFile(index, &listed.path, &ok);
    // The state is asked for only after the path was given, and reuses ok, so the test below
    // covers a refusal of either read.
    if (withState && SUCCEEDED(hr) && ok) hr = engine.GetItemState(index, &state, &ok);
    if (FAILED(hr) || !ok) {
      if (failed) failed(index, hr);
      continue;
    }
    listed.hidden = state != 0;
    item(listed);
  }
  return counted;
}

void ReadListedItems(THideMyFoldersAx& hf, std::int32_t count,
                     const std::function<void(ListedItem&)>& item,
                     const std::function<bool()>& goOn,
                     const std::function<bool(std::int32_t index)>& known) {
  for (std::int32_t index = 0; index < count && (!goOn || goOn()); ++index) {
    if (known && known(index)) continue;
    ListedItem listed;
    listed.index = index;
    if (!hf.GetItemFile(index, listed.path)) continue;
    VARIANT_BOOL state = VARIANT_FALSE;
    if (!hf.GetItemState(index, state)) continue;
    listed.hidden = state != 0;
    item(listed);
  }
}

}  // namespace quillmere
