/*
 * Finds the handler for a message or command in static tables and calls it. Each map pairs an
 * entry array, ended by AfxSig_end, with a function giving the base class's map, so a search runs
 * from the most derived class down to CCmdTarget, whose empty map ends the chain. OnCmdMsg walks
 * it for commands; CWnd::OnWndMsg does the same for window messages.
 */
#include "framework/cmd_target.h"
#include "framework/menu.h"

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP_ENTRY* entry, UINT message, UINT code,
                                            UINT id) {
    // The identifier range includes both ends and the first match in table order wins: an entry
    // for 100 to 110 takes 110 but not 111.
    for (; entry->nSig != AfxSig_end; ++entry)
        if (entry->nMessage == message && entry->nCode == code && id >= entry->nID &&
            id <= entry->nLastID)
            return entry;
    return nullptr;
}

namespace afx_detail {
LRESULT dispatch_menu_popup(CCmdTarget* t, const AFX_DISPATCH_ARGS& a, bool& called,
                            void (*call)(CCmdTarget*, CMenu*, UINT, BOOL, bool&)) {
    // A wrapper for the call only: the menu stays the window system's.
    CMenu menu;
    menu.m_hMenu = reinterpret_cast<HMENU>(a.wParam);
    call(t, &menu, LOWORD(static_cast<DWORD_PTR>(a.lParam)),
         HIWORD(static_cast<DWORD_PTR>(a.lParam)) ? TRUE : FALSE, called);
    // Emptied so that the destructor of the local CMenu has nothing to destroy.
    menu.m_hMenu = nullptr;
    return 0;
}
}  // namespace afx_detail

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        const AFX_MSGMAP_ENTRY* entry =
            AfxFindMessageEntry(map->lpEntries, WM_COMMAND, static_cast<UINT>(nCode), nID);
        if (!entry) continue;
        // A caller passing pHandlerInfo only wants to know who would handle the command, so the
        // entry is not run.
        if (pHandlerInfo) {
            pHandlerInfo->pTarget = this;
            return TRUE;
        }
        bool called = false;
        AFX_DISPATCH_ARGS args{nID, 0, pExtra};
        entry->pfn(this, args, called);
        // The nearest entry decides: if it leaves called false, the base class maps are not tried.
        return called ? TRUE : FALSE;
    }
    return FALSE;
}
