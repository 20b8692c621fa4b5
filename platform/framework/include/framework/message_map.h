/*
 * Ties messages and commands to member functions through static tables. BEGIN_MESSAGE_MAP opens a
 * function holding an entry array, the ON_ macros add rows, and END_MESSAGE_MAP closes the array
 * and links it to the base class's map. Each row names a thunk made for one class and one handler.
 * When called, the thunk checks the target's real type, unpacks the arguments, runs the handler
 * and reports through called that it was found; the return value alone cannot tell, since 0 is
 * also a valid result.
 */
#pragma once

#include "framework/geometry.h"
#include "window_system/window_system.h"

class CCmdTarget;
class CCmdUI;
class CMenu;

// Notification codes a command entry carries.
constexpr int CN_COMMAND = 0;
// Entries store this cast to UINT, as 0xFFFFFFFF, so a search must cast its code the same way.
constexpr int CN_UPDATE_COMMAND_UI = -1;

// The handler forms, so the dispatcher knows how to unpack a message.
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,
    AfxSig_vv,     // void ()            a command or a plain message
    AfxSig_cmdui,  // void (CCmdUI*)     a command's update query
    AfxSig_vwp,    // void (UINT, CPoint) flags and a point
    AfxSig_is,     // int (LPCREATESTRUCTA)
    AfxSig_bv,     // BOOL ()
    AfxSig_vb,     // void (BOOL)
    AfxSig_vMwb,   // void (CMenu*, UINT, BOOL)
};

struct AFX_DISPATCH_ARGS {
    WPARAM wParam;
    LPARAM lParam;
    void* pExtra;  // the CCmdUI of an update query
};

// One function per (class, handler): it knows the handler's exact type, so no
// member pointer is ever cast to another class's.
using AFX_THUNK = LRESULT (*)(CCmdTarget* target, const AFX_DISPATCH_ARGS& args, bool& called);

// One row of a map. nID and nLastID are both inside the range, as a single command stores its id
// in both.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_THUNK pfn;
};

struct AFX_MSGMAP {
    // A function and not a pointer to the map: the base's map is a local static built on first
    // call, so the order in which source files are initialised does not matter.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP_ENTRY* entries, UINT message,
                                            UINT code, UINT id);

namespace afx_detail {
// Null when the target is not a T; the thunks then return 0 and leave called as it was. CCmdTarget
// is only declared here, so the cast has to stay in a template, used once the class is complete.
template <class T>
T* target_as(CCmdTarget* target) {
    return dynamic_cast<T*>(target);
}

template <class T, void (T::*F)()>
LRESULT thunk_vv(CCmdTarget* t, const AFX_DISPATCH_ARGS&, bool& called) {
    // The comma keeps both steps under the if, so called is set only after a handler has run.
    if (T* self = target_as<T>(t)) (self->*F)(), called = true;
    return 0;
}
template <class T, void (T::*F)(CCmdUI*)>
LRESULT thunk_cmdui(CCmdTarget* t, const AFX_DISPATCH_ARGS& a, bool& called) {
    if (T* self = target_as<T>(t)) (self->*F)(static_cast<CCmdUI*>(a.pExtra)), called = true;
    return 0;
}
template <class T, void (T::*F)(UINT, CPoint)>
LRESULT thunk_vwp(CCmdTarget* t, const AFX_DISPATCH_ARGS& a, bool& called) {
    // The flags word whole; x and y as signed 16-bit values, sign-extended.
    CPoint point(GET_X_LPARAM(a.lParam), GET_Y_LPARAM(a.lParam));
    // An lParam of 0x0005FFFF reaches the handler as x = -1, y = 5.
    if (T* self = target_as<T>(t)) (self->*F)(static_cast<UINT>(a.wParam), point), called = true;
    return 0;
}
template <class T, int (T::*F)(LPCREATESTRUCTA)>
LRESULT thunk_is(CCmdTarget* t, const AFX_DISPATCH_ARGS& a, bool& called) {
    T* self = target_as<T>(t);
    if (!self) return 0;
    // Set before the call, because the handler's result is returned directly.
    called = true;
    return (self->*F)(reinterpret_cast<LPCREATESTRUCTA>(a.lParam));
}
template <class T, BOOL (T::*F)()>
LRESULT thunk_bv(CCmdTarget* t, const AFX_DISPATCH_ARGS&, bool& called) {
    T* self = target_as<T>(t);
    if (!self) return 0;
    called = true;
    return (self->*F)();
}
template <class T, void (T::*F)(BOOL)>
LRESULT thunk_vb(CCmdTarget* t, const AFX_DISPATCH_ARGS& a, bool& called) {
    if (T* self = target_as<T>(t)) (self->*F)(static_cast<BOOL>(a.wParam)), called = true;
    return 0;
}
// The part that does not depend on the handler's class. It takes the typed call as a plain
// function pointer, so this header needs no definition of CMenu.
LRESULT dispatch_menu_popup(CCmdTarget* t, const AFX_DISPATCH_ARGS& a, bool& called,
                            void (*call)(CCmdTarget*, CMenu*, UINT, BOOL, bool&));
template <class T, void (T::*F)(CMenu*, UINT, BOOL)>
LRESULT thunk_vMwb(CCmdTarget* t, const AFX_DISPATCH_ARGS& a, bool& called) {
    // The lambda captures nothing, as T and F are template arguments; that is what lets it convert
    // to a function pointer.
    return dispatch_menu_popup(t, a, called, [](CCmdTarget* t2, CMenu* m, UINT i, BOOL s, bool& c) {
        if (T* self = target_as<T>(t2)) (self->*F)(m, i, s), c = true;
    });
}
}  // namespace afx_detail

#define afx_msg

// Leaves the class in its protected section, so public members declared after it need a new access
// label.
#define DECLARE_MESSAGE_MAP()                     \
  protected:                                      \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

// Leaves the function and its array open, so only entry macros may follow until END_MESSAGE_MAP.
// Those macros find the class through ThisClass, which goes unused when a map has no entries.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass [[maybe_unused]] = theClass;    \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// The row with AfxSig_end marks the end of the array, whose length is stored nowhere, and keeps an
// empty map from being a zero-length array.
#define END_MESSAGE_MAP()                                                                         \
    { 0, 0, 0, 0, AfxSig_end, nullptr }                                                           \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

// Ids are cut to 16 bits: an id of -1 is stored as 0xFFFF.
#define ON_COMMAND(id, memberFxn)   \
    {WM_COMMAND,                    \
     static_cast<UINT>(CN_COMMAND), \
     static_cast<WORD>(id),         \
     static_cast<WORD>(id),         \
     AfxSig_vv,                     \
     &afx_detail::thunk_vv<ThisClass, &ThisClass::memberFxn>},
// Ids 100 to 109 share one handler here, and as it takes no arguments it is not told which of them
// was chosen.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
    {WM_COMMAND,                                \
     static_cast<UINT>(CN_COMMAND),             \
     static_cast<WORD>(id),                     \
     static_cast<WORD>(idLast),                 \
     AfxSig_vv,                                 \
     &afx_detail::thunk_vv<ThisClass, &ThisClass::memberFxn>},
// Same message as a command; only the code tells the two rows apart.
#define ON_UPDATE_COMMAND_UI(id, memberFxn)   \
    {WM_COMMAND,                              \
     static_cast<UINT>(CN_UPDATE_COMMAND_UI), \
     static_cast<WORD>(id),                   \
     static_cast<WORD>(id),                   \
     AfxSig_cmdui,                            \
     &afx_detail::thunk_cmdui<ThisClass, &ThisClass::memberFxn>},
// The handler sees neither wParam nor lParam, and the message's result is 0.
#define ON_MESSAGE_VOID(message, memberFxn) \
    {message, 0, 0, 0, AfxSig_vv, &afx_detail::thunk_vv<ThisClass, &ThisClass::memberFxn>},

// This and the macros below fix the handler's name. The class itself must declare it with the
// exact form, since a base class's member pointer does not convert as a template argument.
#define ON_WM_CREATE() \
    {WM_CREATE, 0, 0, 0, AfxSig_is, &afx_detail::thunk_is<ThisClass, &ThisClass::OnCreate>},
#define ON_WM_DESTROY() \
    {WM_DESTROY, 0, 0, 0, AfxSig_vv, &afx_detail::thunk_vv<ThisClass, &ThisClass::OnDestroy>},
#define ON_WM_NCDESTROY() \
    {WM_NCDESTROY, 0, 0, 0, AfxSig_vv, &afx_detail::thunk_vv<ThisClass, &ThisClass::OnNcDestroy>},
#define ON_WM_CLOSE() \
    {WM_CLOSE, 0, 0, 0, AfxSig_vv, &afx_detail::thunk_vv<ThisClass, &ThisClass::OnClose>},
// The handler's BOOL becomes the message's result, unlike the void forms, which give 0.
#define ON_WM_QUERYENDSESSION() \
    {WM_QUERYENDSESSION,        \
     0,                         \
     0,                         \
     0,                         \
     AfxSig_bv,                 \
     &afx_detail::thunk_bv<ThisClass, &ThisClass::OnQueryEndSession>},
#define ON_WM_ENDSESSION() \
    {WM_ENDSESSION, 0, 0, 0, AfxSig_vb, &afx_detail::thunk_vb<ThisClass, &ThisClass::OnEndSession>},
#define ON_WM_INITMENUPOPUP() \
    {WM_INITMENUPOPUP,        \
     0,                       \
     0,                       \
     0,                       \
     AfxSig_vMwb,             \
     &afx_detail::thunk_vMwb<ThisClass, &ThisClass::OnInitMenuPopup>},
#define ON_WM_RBUTTONDOWN() \
    {WM_RBUTTONDOWN,        \
     0,                     \
     0,                     \
     0,                     \
     AfxSig_vwp,            \
     &afx_detail::thunk_vwp<ThisClass, &ThisClass::OnRButtonDown>},
#define ON_WM_LBUTTONDOWN() \
    {WM_LBUTTONDOWN,        \
     0,                     \
     0,                     \
     0,                     \
     AfxSig_vwp,            \
     &afx_detail::thunk_vwp<ThisClass, &ThisClass::OnLButtonDown>},
