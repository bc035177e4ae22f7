// AppComm's window against a single-line edit box, the control it stands in
// for: the same text messages must give the same answers.
#include "platform/MailboxWindow_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kId = 100;

// Letters and blanks: an edit box takes long runs of digits very slowly.
std::string MixedText(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i % 7 == 6 ? ' ' : 'a' + i % 26);
  return text;
}

struct CountingListener : MailboxListener {
  void MailboxChanged() override {
    ++changes;
    if (onChange) onChange();
  }
  int changes = 0;
  std::function<void()> onChange;
};

class MailboxWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    parent_ =
        CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, instance, nullptr);
    ASSERT_NE(parent_, nullptr);
    mailbox_.Create(instance, parent_, kId);
    ASSERT_NE(mailbox_.Hwnd(), nullptr);
    edit_ = CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 0, 0, parent_, nullptr, instance,
                            nullptr);
    SendMessageA(edit_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
  }
  void TearDown() override { DestroyWindow(parent_); }

  static LRESULT Set(HWND window, const char* text) {
    return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  }
  // The answer to WM_GETTEXT with a buffer of bufferChars, and the buffer's
  // bytes afterwards (it starts filled with '#', one more than offered).
  static std::pair<LRESULT, std::string> Get(HWND window, std::size_t bufferChars) {
    std::string buffer(bufferChars + 1, '#');
    const LRESULT result =
        SendMessageA(window, WM_GETTEXT, bufferChars, reinterpret_cast<LPARAM>(buffer.data()));
    return {result, buffer};
  }

  HWND parent_ = nullptr;
  HWND edit_ = nullptr;
  CountingListener listener_;
  MailboxWindow mailbox_{listener_};
};

TEST_F(MailboxWindowTest, AnswersTheTextMessagesAsAnEditBoxDoes) {
  const struct {
    const char* what;
    std::string text;
  } texts[] = {
      {"empty", ""},
      {"a word", "hello"},
      {"every byte from 1 to 255",
       [] {
         std::string bytes;
         for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
         return bytes;
       }()},
      {"65535 bytes", MixedText(65535)},
      {"70000 bytes", MixedText(70000)},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(Set(mailbox_.Hwnd(), t.text.c_str()), Set(edit_, t.text.c_str()));
    EXPECT_EQ(SendMessageA(mailbox_.Hwnd(), WM_GETTEXTLENGTH, 0, 0),
              SendMessageA(edit_, WM_GETTEXTLENGTH, 0, 0));
    EXPECT_EQ(mailbox_.Text(), t.text);
    const std::size_t size = t.text.size();
    // No room, room for the zero alone, one short, just enough, more.
    for (const std::size_t bufferChars : {std::size_t{0}, std::size_t{1}, size, size + 1, size + 100}) {
      SCOPED_TRACE("buffer of " + std::to_string(bufferChars));
      const auto [result, buffer] = Get(mailbox_.Hwnd(), bufferChars);
      const auto [editResult, editBuffer] = Get(edit_, bufferChars);
      EXPECT_EQ(result, editResult);
      EXPECT_TRUE(buffer == editBuffer) << "the bytes copied differ";
    }
    EXPECT_EQ(SendMessageA(mailbox_.Hwnd(), WM_GETTEXT, 10, 0), 0) << "no buffer";
  }
  // A null text empties the box.
  EXPECT_EQ(Set(mailbox_.Hwnd(), nullptr), Set(edit_, nullptr));
  EXPECT_EQ(SendMessageA(mailbox_.Hwnd(), WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST_F(MailboxWindowTest, ReportsEachChangeAndNothingElse) {
  const struct {
    const char* what;
    const char* text;  // nullptr: a WM_SETTEXT without a text
    int changes;
  } steps[] = {
      {"a text into the empty box", "twice", 1},
      {"the same text again", "twice", 0},
      {"emptied", "", 1},
      {"the same text after emptying", "twice", 1},
      {"another text", "other", 1},
      {"no text", nullptr, 1},
      {"empty into the empty box", "", 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    listener_.changes = 0;
    Set(mailbox_.Hwnd(), s.text);
    EXPECT_EQ(listener_.changes, s.changes);
    EXPECT_EQ(mailbox_.Text(), s.text ? s.text : "");
  }

  // The module's own emptying is none.
  Set(mailbox_.Hwnd(), "x");
  listener_.changes = 0;
  EXPECT_EQ(mailbox_.TakeText(), "x");
  EXPECT_EQ(listener_.changes, 0);
  EXPECT_EQ(SendMessageA(mailbox_.Hwnd(), WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST_F(MailboxWindowTest, AHandlerThatTakesEachTextSeesEachOnceAndNoEmptyBox) {
  // As the module takes each host text: take, then act.
  std::vector<std::string> seen;
  listener_.onChange = [&] { seen.push_back(mailbox_.TakeText()); };
  Set(mailbox_.Hwnd(), "one");
  Set(mailbox_.Hwnd(), "one");
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "one"}));
  EXPECT_EQ(SendMessageA(mailbox_.Hwnd(), WM_GETTEXTLENGTH, 0, 0), 0);
}

// A host in another thread gets its answer before the module acts on the
// text: the module's handler sees the host's send return while it runs.
TEST_F(MailboxWindowTest, AnotherThreadsTextIsAnsweredBeforeTheChangeIsHandled) {
  std::atomic<bool> returned{false};
  bool answeredFirst = false;
  listener_.onChange = [&] {
    const ULONGLONG end = GetTickCount64() + 5'000;
    while (!returned && GetTickCount64() < end) Sleep(1);
    answeredFirst = returned;
  };
  const HWND mailbox = mailbox_.Hwnd();
  std::thread host([&] {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(mailbox, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("from the host"), SMTO_NORMAL, 10'000,
                        &result);
    returned = true;
  });
  // The sent message is handled while this thread waits for messages.
  const ULONGLONG end = GetTickCount64() + 10'000;
  while (listener_.changes == 0 && GetTickCount64() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  host.join();
  EXPECT_EQ(listener_.changes, 1);
  EXPECT_TRUE(answeredFirst) << "the sender waited for the handler";
  EXPECT_EQ(mailbox_.Text(), "from the host");
}

TEST_F(MailboxWindowTest, IsAHiddenChildThatTypingAndEditMessagesLeaveAlone) {
  EXPECT_EQ(GetParent(mailbox_.Hwnd()), parent_);
  EXPECT_EQ(GetDlgCtrlID(mailbox_.Hwnd()), kId);
  EXPECT_FALSE(IsWindowVisible(mailbox_.Hwnd()));
  Set(mailbox_.Hwnd(), "kept");
  listener_.changes = 0;
  SendMessageA(mailbox_.Hwnd(), WM_CHAR, 'x', 1);
  SendMessageA(mailbox_.Hwnd(), EM_SETSEL, 0, -1);
  SendMessageA(mailbox_.Hwnd(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("replaced"));
  EXPECT_EQ(mailbox_.Text(), "kept");
  EXPECT_EQ(listener_.changes, 0);
}

}  // namespace
