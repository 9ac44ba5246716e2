// The folder list read through the engine's interface: the count, then each item's path and
// state. Every reader of the whole list goes through here, so that all read it the same way.
#pragma once

#include <cstdint>
#include <functional>

#include "IHideMyFoldersAx.h"
#include "THideMyFoldersAx.h"

namespace quillmere {

// One item as the list held it when it was read.
struct ListedItem {
  std::int32_t index = -1;
  WideString path;
  bool hidden = false;  // false when the state was not asked for
};

// ItemCount, then GetItemFile and (withState) GetItemState of each index in turn. `item` gets
// each item read in full; `failed` each index whose read failed as a call (its HRESULT) or that
// the engine refused (S_OK), and the item is skipped. Gives the count's HRESULT: when it failed,
// nothing else was read.
HRESULT ReadListedItems(IHideMyFoldersAx& engine, const std::function<void(ListedItem&)>& item,
                        const std::function<void(std::int32_t index, HRESULT hr)>& failed = {},
                        bool withState = true);

// The same through the window's wrapper, for the first `count` items (the caller reads the count
// first, before it changes anything), while `goOn` holds. A failed call is reported as the
// wrapper reports it (it may throw), and the item skipped. An index that `known` answers true
// for is the caller's already: it is not read.
void ReadListedItems(THideMyFoldersAx& hf, std::int32_t count,
                     const std::function<void(ListedItem&)>& item,
                     const std::function<bool()>& goOn = {},
                     const std::function<bool(std::int32_t index)>& known = {});

}  // namespace quillmere
