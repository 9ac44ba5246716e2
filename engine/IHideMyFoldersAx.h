// The operations Quillmere calls on a hiding engine. Every operation returns a failure code
// for the call itself and reports its answer through a VARIANT_BOOL out-value.
#pragma once

#include <cstdint>

#include "OleTypes.h"

namespace quillmere {

class IHideMyFoldersAx {
 public:
  virtual ~IHideMyFoldersAx() = default;

  virtual HRESULT EnableHiding(VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT DisableHiding(VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT UnhideAllFiles(VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT AddItem(const WideString& strFileName, VARIANT_BOOL bInitialState,
                          VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT RemoveAt(std::int32_t lItemIndex, VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT GetItemFile(std::int32_t lItemIndex, WideString* pstrFileName,
                              VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT GetItemState(std::int32_t lItemIndex, VARIANT_BOOL* pbState,
                               VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT SetItemState(std::int32_t lItemIndex, VARIANT_BOOL bNewState,
                               VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT SetCurrentHidingEngine(const WideString& strApplicationId,
                                         VARIANT_BOOL* pbSuccess) = 0;
  virtual HRESULT AddCurProcessToWhiteAppList(VARIANT_BOOL* pbSuccess) = 0;
  // The ItemCount property.
  virtual HRESULT get_ItemCount(std::int32_t* plCount) = 0;
};

}  // namespace quillmere
