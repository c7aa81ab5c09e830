/*
 * Tests the window message queue together with the application object that empties it. A test
 * creates a TMessageWindow, registers handlers by message number, and then either posts, which
 * runs nothing until the queue is pumped, or sends, which runs the handler inside the call. The
 * message tests share the global Application() and its queue, so the fixture empties the queue and
 * redirects the exception box before each test. The last two tests cover text and title rules and
 * the delayed destruction of owned objects.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

#include "platform/app.h"
#include "platform/errors.h"

namespace {

// Collects what reaches the exception box instead of showing it.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().ProcessMessages();  // nothing left over from other tests
    // The hook captures this fixture, so TearDown has to clear it; otherwise a later exception
    // would write into a boxes vector that no longer exists.
    Application().ExceptionBox = [this](const std::string& caption, const std::string& text) {
      boxes.push_back({caption, text});
    };
  }
  void TearDown() override { Application().ExceptionBox = nullptr; }
  std::vector<std::pair<std::string, std::string>> boxes;
};

struct Received {
  uint32_t msg;
  WPARAM w;
  LPARAM l;
};

}  // namespace

TEST_F(MessagesTest, PostedMessagesWaitForTheLoopAndArriveInOrder) {
  TMessageWindow window;
  std::vector<Received> got;
  // Handlers are registered in ascending order but the posts below go out in descending order, so
  // the result can only follow posting order.
  for (uint32_t msg : {WM_USER, WM_USER + 1})
    window.OnMessage(msg, [&](TMessage& m) { got.push_back({m.Msg, m.WParam, m.LParam}); });

  EXPECT_TRUE(PostMessage(window.Handle(), WM_USER + 1, 7, -3));
  EXPECT_TRUE(PostMessage(window.Handle(), WM_USER, 8, 0));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(PendingMessageCount(), 2);

  Application().ProcessMessages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].msg, WM_USER + 1);
  EXPECT_EQ(got[0].w, 7u);
  EXPECT_EQ(got[0].l, -3);
  EXPECT_EQ(got[1].msg, WM_USER);
  EXPECT_EQ(PendingMessageCount(), 0);
}

TEST_F(MessagesTest, SendDispatchesAtOnceAndReturnsTheResult) {
  TMessageWindow window;
  window.OnMessage(WM_USER + 4, [](TMessage& m) { m.Result = static_cast<LRESULT>(m.WParam) + m.LParam; });
  EXPECT_EQ(SendMessage(window.Handle(), WM_USER + 4, 40, 2), 42);
  // No handler for the number: the default handler ignores it.
  EXPECT_EQ(SendMessage(window.Handle(), WM_USER + 5), 0);
}

TEST_F(MessagesTest, MessagesToAWindowThatIsGoneAreDropped) {
  int calls = 0;
  HWND stale;
  {
    auto window = std::make_unique<TMessageWindow>();
    window->OnMessage(WM_USER, [&](TMessage&) { ++calls; });
    // The handle is copied out because the window dies at the end of this block.
    stale = window->Handle();
    EXPECT_TRUE(PostMessage(stale, WM_USER));  // queued while the window lives
  }
  // A new window never receives the old handle.
  TMessageWindow successor;
  // Both windows count into the same variable, so a delivery through either of them would show up
  // in the final check.
  successor.OnMessage(WM_USER, [&](TMessage&) { ++calls; });
  EXPECT_NE(successor.Handle(), stale);

  Application().ProcessMessages();
  EXPECT_FALSE(PostMessage(stale, WM_USER));
  EXPECT_EQ(SendMessage(stale, WM_USER), 0);
  EXPECT_FALSE(PostMessage(12345678, WM_USER));
  Application().ProcessMessages();
  EXPECT_EQ(calls, 0);
}

TEST_F(MessagesTest, AHandlerMayDestroyItsWindowAndLaterMessagesAreDropped) {
  auto window = std::make_unique<TMessageWindow>();
  int calls = 0;
  window->OnMessage(WM_USER, [&](TMessage&) {
    ++calls;
    window.reset();
  });
  // Read before pumping: the first message resets the pointer, and the second is then addressed to
  // a window that is gone.
  HWND h = window->Handle();
  PostMessage(h, WM_USER);
  PostMessage(h, WM_USER);
  Application().ProcessMessages();
  EXPECT_EQ(calls, 1);
}

TEST_F(MessagesTest, ProcessMessagesAlsoHandlesWhatHandlersPostAndRunsNested) {
  TMessageWindow window;
  std::vector<int> order;
  window.OnMessage(WM_USER, [&](TMessage& m) {
    order.push_back(static_cast<int>(m.WParam));
    // Message 1 posts 2 and pumps while still being handled; 2 posts 3, and 3 ends the chain
    // because 3 < 3 is false.
    if (m.WParam < 3) PostMessage(window.Handle(), WM_USER, m.WParam + 1);
    // A handler that pumps, as printing does between pages.
    if (m.WParam == 1) Application().ProcessMessages();
  });
  PostMessage(window.Handle(), WM_USER, 1);
  Application().ProcessMessages();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MessagesTest, PostedMessagesAlsoArriveThroughQtsOwnLoop) {
  TMessageWindow window;
  int calls = 0;
  window.OnMessage(WM_USER, [&](TMessage&) { ++calls; });
  PostMessage(window.Handle(), WM_USER);
  // Deliberately bypasses Application().ProcessMessages(): posting alone must be enough to wake
  // Qt's event loop.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
}

TEST_F(MessagesTest, ExceptionsStopAtTheDispatchPointAndReachTheBox) {
  TMessageWindow window;
  window.OnMessage(WM_USER, [](TMessage&) { throw EPrinter("Printer is not currently printing"); });
  window.OnMessage(WM_USER + 1, [](TMessage& m) {
    // Set before the throw, so the sender must still get 5 although the handler never returned
    // normally.
    m.Result = 5;
    throw Exception("Stream read error.");
  });
  PostMessage(window.Handle(), WM_USER);
  EXPECT_NO_THROW(Application().ProcessMessages());
  EXPECT_EQ(SendMessage(window.Handle(), WM_USER + 1), 5);  // the sender goes on
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].first, Application().Title());
  EXPECT_EQ(boxes[0].second, "Printer is not currently printing.");
  EXPECT_EQ(boxes[1].second, "Stream read error.");  // no second full stop
}

TEST_F(MessagesTest, QuitMessageSetsTerminatedWhenHandled) {
  // Needs a process in which no earlier test has quit, since Terminated() belongs to the global
  // application.
  ASSERT_FALSE(Application().Terminated());
  Application().Terminate();
  EXPECT_FALSE(Application().Terminated());
  Application().HandleMessage();
  EXPECT_TRUE(Application().Terminated());
}

TEST(Application, ExceptionTextAndDefaultTitle) {
  // A full stop is added when the last character sorts after '.' (46): '0' is 48 and gains one,
  // ')' is 41 and does not. Empty text stays empty.
  struct Case { const char* in; const char* out; } texts[] = {
      {"File does not exist", "File does not exist."},
      {"Done.", "Done."},
      {"Is it?", "Is it?."},  // '?' sorts after '.'
      {"Stop!", "Stop!"},     // '!' does not
      {"(0)", "(0)"},         // nor does the parenthesis
      {"Code 0", "Code 0."},
      {"", ""},
  };
  for (auto c : texts) EXPECT_EQ(TApplication::ExceptionText(c.in), c.out) << c.in;

  EXPECT_EQ(TApplication::DefaultTitle("C:/PROGRAMS/VISTREL.EXE"), "Vistrel");
  EXPECT_EQ(TApplication::DefaultTitle("/usr/bin/vistrel"), "vistrel");
  // The name is cut at its first dot, not its last.
  EXPECT_EQ(TApplication::DefaultTitle("/opt/x/My.Viewer.bin"), "My");
}

TEST(Application, ReleasedObjectsGoAfterQueuedMessagesAndTheRestNewestFirst) {
  std::vector<int> destroyed;
  struct Probe {
    Probe(std::vector<int>* l, int i) : log(l), id(i) {}
    ~Probe() { log->push_back(id); }
    std::vector<int>* log;
    int id;
  };
  TApplication app;
  Probe* first = app.Own(std::make_unique<Probe>(&destroyed, 1));
  app.Own(std::make_unique<Probe>(&destroyed, 2));
  Probe* third = app.Own(std::make_unique<Probe>(&destroyed, 3));
  EXPECT_TRUE(app.Owns(third));
  // Release only schedules the destruction; the object lives until the global queue is pumped.
  EXPECT_TRUE(app.Release(first));
  EXPECT_TRUE(destroyed.empty());
  Application().ProcessMessages();
  EXPECT_EQ(destroyed, (std::vector<int>{1}));
  EXPECT_FALSE(app.Release(first));
  // Objects 2 and 3 are still owned here and go in reverse order of ownership, which appends 3, 2.
  app.DestroyComponents();
  EXPECT_EQ(destroyed, (std::vector<int>{1, 3, 2}));
}
