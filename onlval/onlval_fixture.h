// What the validator's tests share: the window kit's fixture, with the local screen looked at
// every time a window waits for a local key, and the module's globals reset for every test.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "onlval/template_table.h"
#include "uikit/uikit_fixture.h"

class OnlvalTest : public UikitTest {
 protected:
  using Screen = std::vector<bbshost::Cell>;

  OnlvalTest() {
    gSettings = Settings{};
    std::memset(TemplateTable, 0, sizeof TemplateTable);
    node.vars().user = makeUser("John Smith");
    node.vars().userRecordNumber = 4;
  }

  // Runs body with the kit on the node's local screen; every read of a local key first takes
  // a copy of the screen into atKey.
  bool runLocal(const std::function<void()>& body) {
    return runKit([&] {
      current_ = this;
      hooked_ = *HostTable();
      original_ = hooked_.localGetKey;
      hooked_.localGetKey = [] {
        current_->atKey.push_back(current_->snapshot());
        return current_->original_();
      };
      HostBind(&hooked_);
      body();
    });
  }
  void localKeys(std::initializer_list<int> codes) {
    for (int k : codes) local.push(k);
  }

  static std::string textIn(const Screen& s, int column, int row, int n) {
    std::string t;
    for (int c = column; c < column + n; ++c)
      t += static_cast<char>(s[static_cast<size_t>((row - 1) * kColumns + c - 1)].ch);
    return t;
  }
  static uint8_t attrIn(const Screen& s, int column, int row) {
    return s[static_cast<size_t>((row - 1) * kColumns + column - 1)].attr;
  }
  // Every cell of text from (column, row) in attr.
  static ::testing::AssertionResult shows(const Screen& s, int column, int row, const std::string& text, uint8_t attr) {
    const std::string got = textIn(s, column, row, static_cast<int>(text.size()));
    if (got != text)
      return ::testing::AssertionFailure()
             << "at (" << column << "," << row << ") \"" << got << "\", not \"" << text << "\"";
    for (int i = 0; i < static_cast<int>(text.size()); ++i)
      if (attrIn(s, column + i, row) != attr)
        return ::testing::AssertionFailure() << "at (" << column + i << "," << row << ") attribute " << std::hex
                                             << int(attrIn(s, column + i, row)) << ", not " << int(attr);
    return ::testing::AssertionSuccess();
  }

  std::vector<Screen> atKey;  // the local screen at each local key read, in order

 private:
  static inline OnlvalTest* current_ = nullptr;
  HostApi hooked_{};
  int (*original_)() = nullptr;
};
