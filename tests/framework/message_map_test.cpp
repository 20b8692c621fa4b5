/*
 * Sends window messages to a framework frame in a headless session and checks which handler the
 * message maps choose. The handlers of a base frame, a derived frame and the application each add
 * a line to one shared log, which the tests compare with what they expect. The maps overlap on
 * purpose, so that the log shows the search order. The fixture clears the log and makes a new
 * frame for each test, after the session is up. A last test, without the fixture, covers how the
 * framework's allocator fails.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/afxwin.h"
#include "headless_session.h"

namespace {

// Shared by all handlers, so it shows how many ran as well as which. Clear it before each message
// whose calls are compared.
std::vector<std::string> g_calls;

// Command 7 is handled here and in the application, 8 here and in the derived frame; those
// overlaps are what the routing test looks at.
class BaseFrame : public CFrameWnd {
  public:
    afx_msg void OnBaseCommand() { g_calls.push_back("base 7"); }
    afx_msg void OnShadowed() { g_calls.push_back("base 8"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseFrame, CFrameWnd)
ON_COMMAND(7, OnBaseCommand)
ON_COMMAND(8, OnShadowed)
END_MESSAGE_MAP()

class TestFrame : public BaseFrame {
  public:
    // Creates the window at once, so the object must come from new: it deletes itself when the
    // window is destroyed. The length of the title is checked by a test below.
    TestFrame() { Create(nullptr, "Maps"); }
    afx_msg void OnFirst() { g_calls.push_back("first 8"); }
    afx_msg void OnSecond() { g_calls.push_back("second 8"); }
    afx_msg void OnRange() { g_calls.push_back("range"); }
    afx_msg void OnRButtonDown(UINT flags, CPoint p) {
        g_calls.push_back("rbutton " + std::to_string(flags) + " " + std::to_string(p.x) + "," +
                          std::to_string(p.y));
    }
    DECLARE_MESSAGE_MAP()
};

// Command 8 appears twice, and the order of the entries decides: OnFirst is found and OnSecond
// never runs. The range includes both its ends, so 102 belongs to it and 103 does not.
BEGIN_MESSAGE_MAP(TestFrame, BaseFrame)
ON_COMMAND(8, OnFirst)
ON_COMMAND(8, OnSecond)
ON_COMMAND_RANGE(100, 102, OnRange)
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

class TestApp : public CWinApp {
  public:
    afx_msg void OnAppCommand() { g_calls.push_back("app 9"); }
    afx_msg void OnAppShadowed() { g_calls.push_back("app 7"); }
    DECLARE_MESSAGE_MAP()
};

// The entry for 7 is not reached while the frame is there, as BaseFrame answers first.
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(9, OnAppCommand)
ON_COMMAND(7, OnAppShadowed)
END_MESSAGE_MAP()

TestApp g_app;

class MessageMaps : public HeadlessSession {
  protected:
    void SetUp() override {
        // The session must be up before the frame creates its window, and TearDown undoes the two
        // in the opposite order.
        HeadlessSession::SetUp();
        g_calls.clear();
        frame = new TestFrame;
        ASSERT_TRUE(frame->m_hWnd);
    }
    void TearDown() override {
        // The null check comes first because hwnd() reads through frame. A test that destroys the
        // frame must set the pointer to null, as the object is then gone.
        if (frame && IsWindow(hwnd())) frame->DestroyWindow();
        HeadlessSession::TearDown();
    }
    HWND hwnd() const { return frame->m_hWnd; }
    TestFrame* frame = nullptr;
};

}  // namespace

TEST_F(MessageMaps, CommandsRouteFrameFirstThenBaseThenApplication) {
    struct Case {
        WPARAM wParam;
        std::vector<std::string> expected;
    };
    // The identifier is the low word of wParam: MAKEWPARAM(8, 1) is 0x10008 and still means
    // command 8, and MAKEWPARAM(0, 5) is still identifier 0. An empty list means no handler may
    // run.
    std::vector<Case> cases = {
        {8, {"first 8"}},  // first match wins, base's entry not reached
        {7, {"base 7"}},   // the base map before the application's
        {9, {"app 9"}},    // only the application answers
        {101, {"range"}},
        {MAKEWPARAM(8, 1), {"first 8"}},  // the high word of a menu command means nothing
        {MAKEWPARAM(8, 0xFFFF), {"first 8"}},
        {0, {}},  // identifier 0 is never dispatched
        {MAKEWPARAM(0, 5), {}},
        {103, {}},
        {2003, {}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        SendMessageA(hwnd(), WM_COMMAND, c.wParam, 0);
        EXPECT_EQ(g_calls, c.expected) << c.wParam;
    }
    EXPECT_TRUE(IsWindow(hwnd()));
}

TEST_F(MessageMaps, PlainMessagesUnpackFlagsAndSignedPoint) {
    struct Case {
        WPARAM wParam;
        LPARAM lParam;
        const char* expected;
    };
    // The flags arrive unchanged: 2 + 4 + 8 = 14 for the right button, Shift and Control. Each
    // half of lParam is a signed 16-bit number; -5 is packed as 0xFFFB and would read as 65531 if
    // the sign were lost.
    std::vector<Case> cases = {
        {MK_RBUTTON, MAKELPARAM(10, 20), "rbutton 2 10,20"},
        {MK_RBUTTON | MK_SHIFT | MK_CONTROL, MAKELPARAM(-5, -1), "rbutton 14 -5,-1"},
        {0xFFFFFFFF, MAKELPARAM(32767, -32768), "rbutton 4294967295 32767,-32768"},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        EXPECT_EQ(SendMessageA(hwnd(), WM_RBUTTONDOWN, c.wParam, c.lParam), 0);
        // Stops here if no handler ran, since the next line reads the first entry.
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0], c.expected);
    }
}

// The text length of 4 is that of "Maps", the title the frame is created with.
TEST_F(MessageMaps, UnmatchedMessagesGetDefaultProcessing) {
    // No entry: the default window procedure answers (here: the text query).
    EXPECT_EQ(SendMessageA(hwnd(), WM_GETTEXTLENGTH, 0, 0), 4);
    // A WM_COMMAND nobody takes also goes to default processing and does nothing.
    EXPECT_EQ(SendMessageA(hwnd(), WM_COMMAND, 555, 0), 0);
    EXPECT_TRUE(g_calls.empty());
}

// The items are checked by position, from 0, in the order they are appended. The pass works both
// ways: item 0 starts greyed and is enabled because 8 has a handler, while item 1 is greyed
// because 555 has none. A handler in the application counts as well, as item 5 shows.
TEST_F(MessageMaps, EnablingPassGreysOnlyCommandsWithoutAHandler) {
    HMENU popup = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING | MF_GRAYED, 8, "has handler");
    AppendMenuA(popup, MF_STRING, 555, "no handler");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "drop-down");
    AppendMenuA(popup, MF_STRING | MF_GRAYED, 0xF060, "system");
    AppendMenuA(popup, MF_STRING, 9, "application's");
    // The high word of lParam says whether this is the system menu; FALSE makes it an ordinary
    // popup.
    SendMessageA(hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(0, FALSE));
    EXPECT_EQ(GetMenuState(popup, 0, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED), 0u);
    EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED),
              MF_GRAYED | MF_DISABLED);
    EXPECT_EQ(GetMenuState(popup, 3, MF_BYPOSITION) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuState(popup, 4, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);  // left alone
    EXPECT_EQ(GetMenuState(popup, 5, MF_BYPOSITION) & MF_GRAYED, 0u);
    // The system menu is never touched.
    AppendMenuA(popup, MF_STRING, 556, "another");
    SendMessageA(hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(0, TRUE));
    // Item 6 has no handler either, so it would be greyed if the message were treated as one for
    // an ordinary menu.
    EXPECT_EQ(GetMenuState(popup, 6, MF_BYPOSITION) & MF_GRAYED, 0u);
    // With automatic enabling off, nothing is greyed for want of a handler.
    frame->m_bAutoMenuEnable = FALSE;
    SendMessageA(hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(0, FALSE));
    EXPECT_EQ(GetMenuState(popup, 6, MF_BYPOSITION) & MF_GRAYED, 0u);
    DestroyMenu(popup);
}

TEST_F(MessageMaps, FrameDeletesItselfWithItsWindow) {
    // Kept in a local because the frame can no longer be asked for it once the window is
    // destroyed.
    HWND h = hwnd();
    EXPECT_EQ(CWnd::FromHandlePermanent(h), frame);
    frame->DestroyWindow();  // the frame object is gone after this
    frame = nullptr;
    EXPECT_FALSE(IsWindow(h));
    // The handle must also leave the framework's map, or a lookup would return a pointer to a
    // deleted object.
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

TEST(FrameworkAllocator, NeverReturnsNullAndThrowsTheMemoryException) {
    // Makes just the next allocation fail, so the first new below throws and the one after the
    // catch succeeds.
    AfxFailNextAllocations(1);
    bool thrown = false;
    try {
        CMenu* m = new CMenu;
        delete m;
    } catch (CMemoryException* e) {
        thrown = true;
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
        // The exception is thrown as a pointer, so the handler that keeps it from going further
        // has to release it, through its own Delete().
        e->Delete();
    }
    EXPECT_TRUE(thrown);
    CMenu* ok = new CMenu;
    EXPECT_NE(ok, nullptr);
    delete ok;
}
